/*
 * Gathers the bytes of each connection in a buffer of its own, cuts complete requests off the
 * front, records them and asks the current handler for a Reply, whose flags decide whether the
 * answer goes at once, later, on release or broken off. It works through signals on the owner's
 * event loop, so a test has to keep that loop running while it waits for an answer.
 */
#include "scripted_server.h"

#include <QTcpSocket>
#include <QTimer>

// The first match wins. An absent header and an empty one look alike here, and hasHeader tells
// them apart.
QByteArray ScriptedServer::Request::header(const QByteArray &name) const {
    for (const auto &[k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

bool ScriptedServer::Request::hasHeader(const QByteArray &name) const {
    for (const auto &[k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

ScriptedServer::ScriptedServer(QObject *parent) : QObject(parent) {
    m_clock.start();
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedServer::onConnection);
    // Installs a handler from the start, since calling an empty std::function would throw on the
    // first request.
    reply(200, "{}");
}

QString ScriptedServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

void ScriptedServer::reply(int status, QByteArray body, QByteArray contentType) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = std::move(contentType);
    // The reply is captured by value, so each request gets its own copy. This replaces a handler
    // set earlier.
    m_handler = [r](const Request &) { return r; };
}

void ScriptedServer::onConnection() {
    // One signal may stand for several waiting connections, so they are taken until none is left.
    while (QTcpSocket *sock = m_server.nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        connect(sock, &QTcpSocket::disconnected, sock, &QObject::deleteLater);
        connect(sock, &QTcpSocket::readyRead, this, [this, sock, buffer] {
            *buffer += sock->readAll();
            // One read may bring half a request or several. An incomplete one stays in the buffer
            // until more bytes arrive.
            for (;;) {
                const auto end = buffer->indexOf("\r\n\r\n");
                if (end < 0) return;
                const QList<QByteArray> lines = buffer->left(end).split('\n');
                Request req;
                const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                req.method = first.value(0);
                req.path = first.value(1);
                qsizetype length = 0;
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    QByteArray line = lines[i];
                    if (line.endsWith('\r')) line.chop(1);
                    const auto colon = line.indexOf(':');
                    if (colon <= 0) continue;
                    // Trailing blanks are kept: "Bearer " must be seen as sent.
                    QByteArray v = line.mid(colon + 1);
                    while (v.startsWith(' ')) v.remove(0, 1);
                    const QByteArray k = line.left(colon).trimmed();
                    req.headers.append({k, v});
                    if (k.compare("content-length", Qt::CaseInsensitive) == 0) length = v.toLongLong();
                }
                // With the head ending at offset 100 and a Content-Length of 20, 124 bytes are
                // needed: the head, the 4 of the blank line and the body.
                if (buffer->size() < end + 4 + length) return;
                req.body = buffer->mid(end + 4, length);
                req.receivedMs = m_clock.elapsed();
                buffer->remove(0, end + 4 + length);
                // Recorded before the handler runs, so requests that end in a broken connection
                // are counted too.
                m_requests.append(req);
                const Reply r = m_handler(req);
                if (r.closeAbruptly) {
                    sock->abort();
                    return;
                }
                QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + " X\r\n";
                if (!r.contentType.isEmpty()) out += "Content-Type: " + r.contentType + "\r\n";
                for (const auto &[name, value] : r.headers)
                    out += name + ": " + value + "\r\n";
                if (r.dropMidReply) {
                    // Promises 100 bytes and sends 5. The flush comes first because abort discards
                    // what is still unwritten.
                    sock->write(out + "Content-Length: 100\r\n\r\n{\"cut");
                    sock->flush();
                    sock->abort();
                    return;
                }
                if (r.stall) {
                    out += "Content-Length: 100\r\n\r\n";
                    // The connection stays open, so the client is left waiting for a body of 100
                    // bytes.
                    sock->write(out);
                    return;
                }
                out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n\r\n";
                out += r.body;
                // A held reply keeps a guarded pointer, which turns null if the client leaves. The
                // delayed one uses the socket as its timer's context, so it is dropped with the
                // socket.
                if (r.hold)
                    m_held.append({QPointer<QTcpSocket>(sock), out});
                else if (r.delayMs > 0)
                    QTimer::singleShot(r.delayMs, sock, [sock, out] { sock->write(out); });
                else
                    sock->write(out);
            }
        });
    }
}

bool ScriptedServer::releaseHeld() {
    // The list is emptied before anything is written, so heldCount() is 0 afterwards. The result
    // is true even if the clients have gone.
    const auto held = std::exchange(m_held, {});
    for (const auto &[sock, out] : held)
        if (sock) sock->write(out);
    return !held.isEmpty();
}
