// Saves whose reply is lost, against a real ovra-server behind a proxy that lets the
// request through and drops the reply: the save is stored once, however often it is
// sent again with its key.
#include "live_server.h"
#include "live_session.h"

#include "models/agence.h"
#include "models/colis.h"
#include "models/user.h"
#include "platform/preferences.h"
#include "services/agence_service.h"
#include "services/api_client.h"
#include "services/auth_service.h"
#include "services/base_service.h"
#include "services/colis_service.h"
#include "services/user_service.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace uitest;

namespace {

// Forwards each connection to the server; while replies are to be dropped, the
// connection is cut as soon as the server's answer starts to come back.
class DroppingProxy : public QObject {
public:
    explicit DroppingProxy(quint16 upstream) : m_upstream(upstream) {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, &DroppingProxy::accept);
    }
    QString baseUrl() const {
        return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
    }
    void dropReplies(int count) { m_drop = count; }
    // The "Idempotency-Key" of each request that went through, in order.
    QList<QByteArray> keys;

private:
    void accept() {
        while (QTcpSocket *client = m_server.nextPendingConnection()) {
            auto *server = new QTcpSocket(client);
            server->connectToHost(QHostAddress::LocalHost, m_upstream);
            QPointer<QTcpSocket> c(client), s(server);
            connect(client, &QTcpSocket::readyRead, this, [this, c, s] {
                const QByteArray bytes = c->readAll();
                static const QRegularExpression key(
                    QStringLiteral("(?i)\r\nIdempotency-Key: *([^\r]*)\r\n"));
                for (auto it = key.globalMatch(QString::fromLatin1(bytes)); it.hasNext();)
                    keys.append(it.next().captured(1).toLatin1());
                if (s) s->write(bytes);
            });
            connect(server, &QTcpSocket::readyRead, this, [this, c, s] {
                const QByteArray bytes = s->readAll();
                if (m_drop > 0) {
                    --m_drop;
                    s->abort();
                    // Cut inside the body: Qt itself sends again a request whose connection
                    // closed before an answer's head, which would hide the helper's own.
                    const qsizetype head = bytes.indexOf("\r\n\r\n");
                    if (c) {
                        c->write(head < 0 ? bytes : bytes.left(head + 5));
                        c->flush();
                        c->abort();
                    }
                    return;
                }
                if (c) c->write(bytes);
            });
            connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        }
    }
    QTcpServer m_server;
    quint16 m_upstream;
    int m_drop = 0;
};

ApiResponse wait(QCoro::Task<ApiResponse> t) {
    return QCoro::waitFor(std::move(t));
}

} // namespace

class TestWritesLive : public QObject {
    Q_OBJECT
private slots:
    void lostRepliesStoreTheParcelOnce();
};

void TestWritesLive::lostRepliesStoreTheParcelOnce() {
    QTemporaryDir store;
    preferences::setDirectory(store.path());
    LiveServer server;
    if (!server.serve(true)) QFAIL(qPrintable(server.output()));
    const QString base = server.baseUrl();
    const QString token = loginToken(base, QStringLiteral("agent.colis"));
    QVERIFY(!token.isEmpty());
    DroppingProxy proxy(quint16(QUrl(base).port()));
    api::setBaseUrl(proxy.baseUrl());
    preferences::setString(QStringLiteral("token"), token);

    ApiResponse r = wait(getUserDetails());
    QVERIFY2(r.ok(), qPrintable(r.error.value_or("")));
    const User user = *r.dataAs<User>();
    preferences::setInt(QStringLiteral("societeId"), *user.agence->societeId);
    r = wait(getAgences());
    QVERIFY(r.ok());
    qint64 destination = 0;
    for (const Agence &a : *r.dataAs<QList<Agence>>())
        if (a.id != user.agence->id) destination = a.id.value_or(0);
    QVERIFY(destination > 0);

    const auto stored = [&] {
        return send("GET", base + QStringLiteral("/api/colis/agence"), token)
            .body["colis"]
            .toArray()
            .size();
    };
    const qsizetype before = stored();
    const auto save = [&](api::WriteKey key) {
        return storeColis(QStringLiteral("Kouamé Affoué"), QStringLiteral("0709990001"),
                          QStringLiteral("Traoré Issa"), QStringLiteral("0709990002"), destination,
                          QStringLiteral("Carton"), 12000, 2500, QStringLiteral("Vaisselle"), 2,
                          std::move(key));
    };

    // The first reply is lost: the helper sends the save again with its key, and the
    // server answers with the parcel it stored the first time.
    api::WriteKey form;
    proxy.dropReplies(1);
    r = wait(save(form));
    QVERIFY2(r.ok(), qPrintable(r.error.value_or("")));
    const qint64 first = r.dataAs<Colis>()->id.value_or(0);
    QCOMPARE(proxy.keys.size(), 2);
    QCOMPARE(proxy.keys.at(1), proxy.keys.at(0));
    QCOMPARE(stored(), before + 1);

    // Both replies lost: the clerk sees a failure, presses again with the same form, and
    // gets the parcel stored by the first of the three.
    api::WriteKey next;
    proxy.keys.clear();
    proxy.dropReplies(2);
    r = wait(save(next));
    QVERIFY(!r.ok());
    QCOMPARE(stored(), before + 2);
    r = wait(save(next));
    QVERIFY2(r.ok(), qPrintable(r.error.value_or("")));
    const qint64 second = r.dataAs<Colis>()->id.value_or(0);
    QVERIFY(second != first);
    QCOMPARE(proxy.keys.size(), 3);
    QCOMPARE(proxy.keys.at(2), proxy.keys.at(0));
    QCOMPARE(stored(), before + 2);

    // After a success, the same content is another parcel.
    r = wait(save(next));
    QVERIFY(r.ok());
    QVERIFY(r.dataAs<Colis>()->id.value_or(0) != second);
    QCOMPARE(stored(), before + 3);
}

QTEST_MAIN(TestWritesLive)
#include "test_writes_live.moc"
