#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

// An HTTP/1.1 server on 127.0.0.1 (any free port) for tests: answers each request with
// the reply chosen by the test and records what it received.
class ScriptedServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray path; // with query
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray header(const QByteArray &name) const; // case-insensitive; empty if absent
        bool hasHeader(const QByteArray &name) const;
        qint64 receivedMs = 0; // since the server started
    };
    struct Reply {
        int status = 200;
        QByteArray contentType = "application/json";
        QByteArray body;
        bool stall = false;      // send the status line and headers, then nothing
        bool closeAbruptly = false; // close the connection without answering
        bool dropMidReply = false;  // send the head and part of the body, then close
        int delayMs = 0;            // answer this much later
        QList<QPair<QByteArray, QByteArray>> headers = {}; // sent after the content type
        bool hold = false; // answer only when the test calls releaseHeld()
    };
    using Handler = std::function<Reply(const Request &)>;

    explicit ScriptedServer(QObject *parent = nullptr);
    QString baseUrl() const;

    // Every request gets this reply (or the handler's answer).
    void reply(int status, QByteArray body, QByteArray contentType = "application/json");
    void setHandler(Handler h) { m_handler = std::move(h); }

    const QList<Request> &requests() const { return m_requests; }
    const Request &last() const { return m_requests.last(); }
    void clear() { m_requests.clear(); }
    // Sends the replies held so far; false when none was held.
    bool releaseHeld();
    int heldCount() const { return int(m_held.size()); }

private:
    void onConnection();
    QTcpServer m_server;
    Handler m_handler;
    QList<Request> m_requests;
    QElapsedTimer m_clock;
    QList<QPair<QPointer<QTcpSocket>, QByteArray>> m_held;
};
