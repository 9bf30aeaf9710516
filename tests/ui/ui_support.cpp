/*
 * Gives UI tests their surroundings: a window on a temporary store folder and a local scripted
 * backend, with input helpers, readers for PDFs and form bodies, and fakes for connectivity and
 * host lookup. One user description feeds both sides, since its JSON is what the backend serves
 * and also what is parsed into the User saved at sign-in. The environment must exist before a test
 * signs in or serves a user, because its constructor sets the store folder and the base URL.
 * Keyboard helpers act on the focused widget, so they depend on the window being active. Failed
 * setup throws, while the keyboard helpers report a missing focus in their result.
 */
#include "ui_support.h"

#include "models/user.h"
#include "platform/preferences.h"
#include "platform/widgets/buttons.h"
#include "platform/widgets/message_bar.h"
#include "platform/widgets/modal_hooks.h"
#include "platform/widgets/screen_stack.h"
#include "platform/widgets/waits.h"
#include "services/api_client.h"
#include "services/base_service.h"

#include <QApplication>
#include <QCoroTimer>
#include <QTest>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <stdexcept>

#include <QBuffer>
#include <QPdfDocument>
#include <QPdfSelection>

namespace uitest {

// The buffer is declared before the document that reads from it, so it is destroyed after it. Each
// page's text ends with a newline, and a PDF that doesn't load has no pages and gives an empty
// string.
QString pdfText(const QByteArray &pdf) {
    QBuffer buf;
    buf.setData(pdf);
    buf.open(QIODevice::ReadOnly);
    QPdfDocument doc;
    doc.load(&buf);
    QString all;
    for (int p = 0; p < doc.pageCount(); ++p) all += doc.getAllText(p).text() + QLatin1Char('\n');
    return all;
}

// An unset optional is written as null, so its key is still present. withSociete counts only when
// withAgence is set, as the company is nested in the agency.
QByteArray userJson(const TestUser &u) {
    nlohmann::ordered_json j;
    j["id"] = 7;
    j["username"] = u.username.toStdString();
    j["email"] = "awa@example.com";
    j["telephone"] = "+225 01 02 03 04";
    j["name"] = u.name ? nlohmann::ordered_json(u.name->toStdString()) : nlohmann::ordered_json();
    j["role"] = u.role.toStdString();
    j["service"] = u.service.toStdString();
    if (u.withAgence) {
        nlohmann::ordered_json a;
        a["id"] = 3;
        a["societe_id"] = 11;
        a["name"] = "Agence Adjamé";
        a["city"] = "Abidjan";
        a["address"] = "Boulevard Nangui Abrogoua";
        a["telephone"] = "+225 27 20 00 00";
        if (u.withSociete) {
            nlohmann::ordered_json s;
            s["id"] = 11;
            s["name"] = "Ovra Transport";
            s["description"] = u.description ? nlohmann::ordered_json(u.description->toStdString())
                                             : nlohmann::ordered_json();
            s["address"] = "Zone 4, Marcory";
            s["telephone"] = "+225 27 21 00 00";
            s["logo"] = u.logo ? nlohmann::ordered_json(u.logo->toStdString()) : nlohmann::ordered_json();
            a["societe"] = s;
        }
        j["agence"] = a;
    }
    return QByteArray::fromStdString(j.dump());
}

Env::Env() {
    if (!m_dir.isValid()) throw std::runtime_error("no temporary folder");
    buttons::installEnterPressesButtons(); // as the application does

    preferences::setDirectory(m_dir.path());
    modal::clearAnswers();
    modal::clearShown();
    m_server = std::make_unique<ScriptedServer>();
    api::setBaseUrl(m_server->baseUrl());
    m_container = std::make_unique<ProviderContainer>();
    m_window = std::make_unique<QWidget>();
    m_window->resize(460, 800);
    auto *col = new QVBoxLayout(m_window.get());
    col->setContentsMargins(0, 0, 0, 0);
    // Adding the stack to the layout gives it to the window, which deletes it; m_stack is only a
    // borrowed pointer.
    m_stack = new ScreenStack;
    col->addWidget(m_stack);
    m_window->show();
    // Shortcuts (back keys, F5) need an active window.
    m_window->activateWindow();
    if (!QTest::qWaitForWindowActive(m_window.get())) throw std::runtime_error("window not active");
}

Env::~Env() {
    m_window.reset();
    // Screens taken off the stack are deleted later, and callers waiting on a screen,
    // sheet or dialog of the window resume from queued calls, which may queue more: let
    // all of it happen before the holders they use go away.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        // Deferred deletes are asked for by type because the plain call above can leave them
        // queued when no event loop is running.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The scripted server and the store folder are members destroyed after this body, so they are
    // still there while the container's services shut down.
    m_container.reset();
    // Waits that end with the services the container held (a fake's slow lookup).
    QCoreApplication::sendPostedEvents();
    modal::clearAnswers();
}

QWidget &Env::window() { return *m_window; }

User makeUser(const TestUser &u) {
    const QByteArray body = userJson(u);
    simdjson::dom::parser parser;
    json::Element doc;
    // The parsed element refers to memory held by the parser, so the parser must live until the
    // User has been built.
    if (parser.parse(body.constData(), size_t(body.size())).get(doc)) throw std::runtime_error("bad json");
    return User::fromJson(json::asObject(doc));
}

void Env::signIn(const TestUser &u, const QString &token) {
    if (!saveSignIn(token, makeUser(u))) throw std::runtime_error("not saved");
}

void Env::serveUser(const TestUser &u) {
    const QByteArray body = userJson(u);
    // The body is captured by value because the handler runs after this function has returned. The
    // path is matched by prefix, whatever the method, so a query string doesn't matter.
    m_server->setHandler([body](const ScriptedServer::Request &r) {
        ScriptedServer::Reply rep;
        rep.body = r.path.startsWith("/api/user") ? body : QByteArray("{}");
        return rep;
    });
}

QList<ScriptedServer::Request> requestsTo(ScriptedServer &s, const QByteArray &method, const QByteArray &path) {
    QList<ScriptedServer::Request> out;
    for (const auto &r : s.requests())
        if (r.method == method && r.path.split('?').first() == path) out.append(r);
    return out;
}

MessageBar *bar(QWidget &window) { return MessageBar::current(&window); }

void click(QAbstractButton *b) {
    if (!b) throw std::runtime_error("no button");
    QTest::mouseClick(b, Qt::LeftButton);
}

bool press(int key, Qt::KeyboardModifiers modifiers) {
    QWidget *w = QApplication::focusWidget();
    if (!w) return false;
    QTest::keyClick(w, Qt::Key(key), modifiers);
    return true;
}

bool typeText(const QString &text) {
    QWidget *w = QApplication::focusWidget();
    if (!w) return false;
    QTest::keyClicks(w, text);
    return true;
}

bool tabTo(const QWidget *target, int limit) {
    const QWidget *start = QApplication::focusWidget();
    for (int i = 0; i < limit; ++i) {
        const QWidget *w = QApplication::focusWidget();
        if (!w) return false;
        if (w == target || target->isAncestorOf(w)) return true;
        // At i = 0 the focus is on the start by definition, so only a later return to it means a
        // full round without the target.
        if (i > 0 && w == start) return false;
        press(Qt::Key_Tab);
    }
    return false;
}

QList<QWidget *> tabCycle(int limit) {
    QList<QWidget *> out;
    for (int i = 0; i < limit; ++i) {
        QWidget *w = QApplication::focusWidget();
        // Stops at any repeat, not just the first widget: from A, a loop B, C, B gives A, B, C.
        if (!w || out.contains(w)) break;
        out.append(w);
        press(Qt::Key_Tab);
    }
    return out;
}

QString formValue(const QByteArray &body, const QString &key) {
    QString text = QString::fromUtf8(body);
    // QUrlQuery leaves a plus sign as it is, so it becomes a space here, before percent-decoding:
    // "a+b%2Bc" gives "a b+c". A missing key reads as an empty string, like an empty value.
    text.replace(QLatin1Char('+'), QLatin1Char(' '));
    const QUrlQuery q(text);
    return q.queryItemValue(key, QUrl::FullyDecoded);
}

QCoro::Task<QList<ConnectionKind>> FakeConnectivity::checkConnectivity() {
    ++calls;
    // Taken before the wait: a test may end, and delete this fake, while a window's
    // check still waits.
    const bool fails = m_fails;
    QList<ConnectionKind> kinds = m_kinds;
    co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    if (fails) throw std::runtime_error("connectivity service failed");
    co_return kinds;
}

QCoro::Task<HostLookup> FakeResolver::lookup(QString host) {
    hosts.append(host);
    // Taken before the wait: the resolver may be replaced (and deleted) meanwhile.
    HostLookup answer = m_answer;
    // Ends early when the resolver is replaced, so no lookup outlives its test.
    if (!co_await sleepWhileAlive(&m_life, std::chrono::milliseconds(m_delayMs)))
        answer.failure = HostLookup::Failure::Other;
    // A wait that was cut short changes only the failure field. From the wait on, only the
    // coroutine's own copy is used, never the fake's members.
    co_return answer;
}

} // namespace uitest
