// One clerk signs out and a clerk of another company signs in: against a real
// ovra-server, the lists shown afterwards hold only the second company's records.
#include "models/client.h"
#include "models/colis.h"
#include "models/user.h"
#include "platform/preferences.h"
#include "providers/clients_provider.h"
#include "providers/colis_provider.h"
#include "providers/provider_container.h"
#include "providers/user_provider.h"
#include "services/agence_service.h"
#include "services/api_client.h"
#include "services/auth_service.h"
#include "services/base_service.h"
#include "services/caisse_service.h"
#include "services/colis_service.h"

#include <QCoroTask>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

#include "test_server.hpp"

namespace {

// Builds one database holding two companies, starts a server on it and has each company's clerk
// register a parcel. The test then signs in the first clerk, reads the parcel and client lists,
// signs out, and follows the old list holders until they are deleted, before the second clerk
// signs in and gets new ones. Setup calls the services directly, while the test reads its lists
// through the providers. Setup has a fixed order: the import creates the user whose password is
// then set, and the session folder is chosen before the first sign-in is saved.
const QString kPassword = QStringLiteral("secret1");

// One company: two agencies, one clerk at the first, and the parcel that clerk registers.
struct Company {
    // Also names the import file and begins both agency names: "Alpha" gives "Alpha Nord" and
    // "Alpha Sud".
    const char *name;
    const char *user;
    // Sender and receiver both end with the company name, which the last check of the test relies
    // on.
    const char *sender;
    const char *receiver;
    // Setup appends 01 for the sender and 02 for the receiver, so 0701 becomes 070101 and 070102.
    const char *phonePrefix;
};
const Company kAlpha{"Alpha", "alpha.clerk", "Kofi Alpha", "Ama Alpha", "0701"};
const Company kBeta{"Beta", "beta.clerk", "Yao Beta", "Awa Beta", "0502"};

// The values go into the JSON text without escaping, so a company name or user name must not
// contain quotes or backslashes.
QByteArray companyJson(const Company &c) {
    const QString n = QString::fromLatin1(c.name);
    return QStringLiteral(R"({"company":{"name":"%1 Cars"},
        "agencies":[{"name":"%1 Nord","city":"%1 Ville"},{"name":"%1 Sud","city":"%1 Port"}],
        "users":[{"username":"%2","role":"agent","service":"tous","agency":"%1 Nord"}]})")
        .arg(n, QString::fromLatin1(c.user))
        .toUtf8();
}

// Succeeds only on exit code 0; otherwise the command's error output goes to the test log. The
// input is handed to the command, which is how the password reaches it.
bool runServer(const QStringList &args, const QByteArray &input = {}) {
    std::vector<std::string> full;
    for (const QString &a : args)
        full.push_back(a.toStdString());
    const auto r = ovra::testsupport::runCommand(full, input.toStdString());
    if (r.code != 0) qWarning() << r.err.c_str();
    return r.code == 0;
}

// Signs in as the login screen does: the sign-in call, the session save, then the user
// published to the user holder.
bool signIn(const Company &c) {
    const ApiResponse r = QCoro::waitFor(login(QString::fromLatin1(c.user), kPassword));
    if (!r.ok() || !r.dataAs<User>()) return false;
    if (!saveSignIn(r.token.value_or(QString()), *r.dataAs<User>())) return false;
    userProvider().setUser(*r.dataAs<User>());
    return true;
}

// Runs the event loop for up to ten seconds until loading ends. An error ends loading too, so true
// does not mean there is data; callers check that themselves.
template <class H> bool settle(H &h) {
    return QTest::qWaitFor([&] { return !h.value().isLoading(); }, 10'000);
}

// Keeps the list order and gives an empty text for a parcel without a sender, so the result has
// one entry per parcel.
QStringList senders(const QList<Colis> &list) {
    QStringList out;
    for (const Colis &c : list)
        out << (c.expediteur ? c.expediteur->name.value_or(QString()) : QString());
    return out;
}

QStringList names(const QList<Clients> &list) {
    QStringList out;
    for (const Clients &c : list)
        out << c.name.value_or(QString());
    out.sort();
    return out;
}

// Sorted as names() sorts its result, so the two compare equal whatever order the server uses:
// Beta gives "Awa Beta", "Yao Beta".
QStringList partiesOf(const Company &c) {
    QStringList out{QString::fromLatin1(c.sender), QString::fromLatin1(c.receiver)};
    out.sort();
    return out;
}

} // namespace

class TestSessionHygiene : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Declared after m_dir so that it is destroyed first, before the folder holding its database
    // is removed.
    std::unique_ptr<ovra::testsupport::TestServer> m_server;

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        const QString db = m_dir.filePath("ovra.db");
        for (const Company *c : {&kAlpha, &kBeta}) {
            const QString file = m_dir.filePath(QString::fromLatin1(c->name) + ".json");
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(companyJson(*c));
            f.close();
            QVERIFY(runServer({"import", "--db", db, file}));
            // The new password is sent as one line of input, not as an argument.
            QVERIFY(runServer({"user", "passwd", "--db", db, "--username", c->user},
                              kPassword.toUtf8() + '\n'));
        }

        m_server = std::make_unique<ovra::testsupport::TestServer>(
            std::vector<std::string>{"serve", "--db", db.toStdString()});
        QVERIFY2(m_server->started(), m_server->failure().c_str());
        api::setBaseUrl(QString::fromStdString(m_server->baseUrl()));
        preferences::setDirectory(m_dir.filePath("session"));

        // Each clerk registers one parcel to the other agency of the company, which also
        // files its sender and receiver as the company's clients.
        for (const Company *c : {&kAlpha, &kBeta}) {
            const ApiResponse in = QCoro::waitFor(login(QString::fromLatin1(c->user), kPassword));
            QVERIFY2(in.ok(), qPrintable(in.error.value_or(QString())));
            const User &u = *in.dataAs<User>();
            QVERIFY(saveSignIn(*in.token, u));
            const ApiResponse agences = QCoro::waitFor(getAgences());
            QVERIFY(agences.ok());
            // Each company has two agencies, so the one whose id differs from the clerk's is the
            // destination. It stays 0 if none differs.
            qint64 other = 0;
            for (const Agence &a : *agences.dataAs<QList<Agence>>())
                if (a.id != u.agence->id) other = a.id.value_or(0);
            // The fee goes into the clerk's till.
            const ApiResponse till = QCoro::waitFor(ouvrirCaisse(0));
            QVERIFY2(till.ok(), qPrintable(till.error.value_or(QString())));
            const QString phone = QString::fromLatin1(c->phonePrefix);
            const ApiResponse stored =
                QCoro::waitFor(storeColis(c->sender, phone + "01", c->receiver, phone + "02", other,
                                          "Carton", 10000, 2500, QString::fromLatin1(c->name), 1));
            QVERIFY2(stored.ok(), qPrintable(stored.error.value_or(QString())));
            // Ends this clerk's session before the next round signs in, and leaves none behind for
            // the test.
            logout();
        }
    }

    void cleanupTestCase() {
        m_server.reset();
        api::setBaseUrl(QString());
    }

    void nextClerkSeesOnlyTheirCompany() {
        ProviderContainer container;
        QVERIFY(signIn(kAlpha));
        // A QPointer turns null when its object is deleted, so the deletion can be observed
        // without a dangling pointer.
        QPointer<ColisNotifier> alphaColis = &colisProvider();
        QPointer<ClientNotifier> alphaClients = &clientProvider();
        QVERIFY(settle(*alphaColis) && settle(*alphaClients));
        QVERIFY2(alphaColis->value().hasData(), qPrintable(alphaColis->value().errorText()));
        QCOMPARE(senders(*alphaColis->value().value()), QStringList{kAlpha.sender});
        QCOMPARE(names(*alphaClients->value().value()), partiesOf(kAlpha));

        QCoro::waitFor(userProvider().logoutUser());
        // Reads through both pointers, so the holders must still exist here: sign-out marks them
        // dropped at once, and deletion comes later.
        QVERIFY(alphaColis->isDropped() && alphaClients->isDropped());
        QTRY_VERIFY(!alphaColis && !alphaClients); // deleted once the event loop runs

        // A list read with nobody signed in is refused, and goes at the next sign-in too.
        QPointer<ColisNotifier> signedOut = &colisProvider();
        QVERIFY(settle(*signedOut));
        QCOMPARE(signedOut->value().errorKind(), ApiResponse::Failure::Unauthorized);

        QVERIFY(signIn(kBeta));
        QVERIFY(signedOut->isDropped());
        ColisNotifier &colis = colisProvider();
        ClientNotifier &clients = clientProvider();
        // Every list published from now on is the second company's.
        QStringList seen;
        connect(&colis, &Holder::changed, this, [&] {
            if (const auto *l = colis.value().value()) seen << senders(*l);
        });
        connect(&clients, &Holder::changed, this, [&] {
            if (const auto *l = clients.value().value()) seen << names(*l);
        });
        // Both lists must still be loading here. That proves the connections above were made
        // before the first result, so no published list escaped them.
        QVERIFY(colis.value().isLoading() && clients.value().isLoading());
        QVERIFY(settle(colis) && settle(clients));
        QCOMPARE(senders(*colis.value().value()), QStringList{kBeta.sender});
        QCOMPARE(names(*clients.value().value()), partiesOf(kBeta));
        // One sender from the parcel list and two names from the client list. Publishing either
        // list with data a second time would raise the count.
        QCOMPARE(seen.size(), 3);
        // Covers every list published on the way, where the comparisons above see only the final
        // values.
        for (const QString &name : seen)
            QVERIFY2(name.endsWith(" Beta"), qPrintable(name));
    }
};

QTEST_GUILESS_MAIN(TestSessionHygiene)
#include "tst_session_hygiene.moc"
