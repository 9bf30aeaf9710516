#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTcpServer>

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
    };
    struct Reply {
        int status = 200;
        QByteArray contentType = "application/json";
        QByteArray body;
        bool stall = false;      // send the status line and headers, then nothing
        bool closeAbruptly = false; // close the connection without answering
        int delayMs = 0;            // answer this much later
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

private:
    void onConnection();
    QTcpServer m_server;
    Handler m_handler;
    QList<Request> m_requests;
};
