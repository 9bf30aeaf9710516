#pragma once

#include "../support/scripted_server.h"
#include "platform/connectivity.h"
#include "platform/opener.h"
#include "models/user.h"
#include "providers/provider_container.h"

#include <QAbstractButton>
#include <QByteArray>
#include <QCoroTask>
#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <optional>

class MessageBar;
class ScreenStack;
class QWidget;

namespace uitest {

// Runs a task to its end from the test's own event loop, keeping the result.
template <class T> struct Outcome {
    bool done = false;
    T value{};
};
template <class T> std::shared_ptr<Outcome<T>> start(QCoro::Task<T> task) {
    auto out = std::make_shared<Outcome<T>>();
    [](QCoro::Task<T> t, std::shared_ptr<Outcome<T>> o) -> QCoro::Task<void> {
        o->value = co_await t;
        o->done = true;
    }(std::move(task), out);
    return out;
}

// One user record as the backend sends it.
struct TestUser {
    QString role = QStringLiteral("agent");
    QString service = QStringLiteral("colis");
    QString username = QStringLiteral("kone");
    std::optional<QString> name = QStringLiteral("awa kone");
    bool withAgence = true;
    bool withSociete = true;
    std::optional<QString> logo;
    std::optional<QString> description = QStringLiteral("Transport de colis et de voyageurs");
};
QByteArray userJson(const TestUser &u = {});
// The same record as read by the application.
User makeUser(const TestUser &u = {});

// A fresh store folder, provider container, scripted backend and window per test.
class Env {
public:
    Env();
    ~Env();
    ScriptedServer &server() { return *m_server; }
    ScreenStack &stack() { return *m_stack; }
    QWidget &window();
    // Writes a session as a sign-in would have.
    void signIn(const TestUser &u = {}, const QString &token = QStringLiteral("tok-1"));
    // Routes: GET /api/user answers this user; everything else the default reply.
    void serveUser(const TestUser &u = {});

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ProviderContainer> m_container;
    std::unique_ptr<ScriptedServer> m_server;
    std::unique_ptr<QWidget> m_window;
    ScreenStack *m_stack;
};

// Requests the scripted backend received for a path (without query).
QList<ScriptedServer::Request> requestsTo(ScriptedServer &s, const QByteArray &method, const QByteArray &path);

// The message bar shown in the window, or nullptr.
MessageBar *bar(QWidget &window);

void click(QAbstractButton *b);

// Keys as a user types them: to the widget holding the keyboard focus. False when no
// widget has it.
bool press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
bool typeText(const QString &text);
// Presses Tab until the focus is on the target or inside it; false when it went round
// (or the limit was reached) without getting there.
bool tabTo(const QWidget *target, int limit = 120);
// The widgets Tab visits from the focused one, that one first, until it comes back to
// one already visited (at most limit presses).
QList<QWidget *> tabCycle(int limit = 200);
// Form-decoded value of a field in a URL-encoded body.
// The text of every page of a PDF, as QPdfDocument reads it.
QString pdfText(const QByteArray &pdf);
QString formValue(const QByteArray &body, const QString &key);

class FakeConnectivity : public Connectivity {
public:
    explicit FakeConnectivity(QList<ConnectionKind> kinds, bool fails = false)
        : m_kinds(std::move(kinds)), m_fails(fails) {}
    QCoro::Task<QList<ConnectionKind>> checkConnectivity() override;
    int calls = 0;

private:
    QList<ConnectionKind> m_kinds;
    bool m_fails;
};

class FakeResolver : public HostResolver {
public:
    FakeResolver(HostLookup answer, int delayMs) : m_answer(std::move(answer)), m_delayMs(delayMs) {}
    QCoro::Task<HostLookup> lookup(QString host) override;
    QStringList hosts;

private:
    HostLookup m_answer;
    int m_delayMs;
    QObject m_life; // the waits of its lookups end with it
};

class FakeOpener : public Opener {
public:
    explicit FakeOpener(bool can) : m_can(can) {}
    bool canOpenUrl(const QUrl &) override { return m_can; }
    bool openUrl(const QUrl &url) override {
        opened.append(url);
        return true;
    }
    bool openFile(const QString &path) override {
        opened.append(QUrl::fromLocalFile(path));
        return true;
    }
    QList<QUrl> opened;

private:
    bool m_can;
};

} // namespace uitest
