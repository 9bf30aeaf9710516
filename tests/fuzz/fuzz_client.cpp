/*
 * Answers the client's API calls with replies chosen in advance, so no network is needed. setUp()
 * installs one shared manager, and nextReply() stores a status, content type and body in it; these
 * serve later requests until nextReply() is called again, so one input can feed several calls.
 * wait() runs a call to its end and clears away its replies, after which checkResult() tests the
 * outcome. setUp() must come first, because nextReply() writes through the pointer it fills.
 */
#include "fuzz_client.h"

#include "platform/preferences.h"
#include "services/api_client.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace fuzz {
namespace {

class CannedReply : public QNetworkReply {
public:
    CannedReply(const QNetworkRequest &req, QNetworkAccessManager::Operation op, int status,
                const QByteArray &contentType, const QByteArray &body)
        : m_body(body) {
        setRequest(req);
        setOperation(op);
        setUrl(req.url());
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
        if (!contentType.isEmpty()) setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        // Unbuffered makes reads come straight from m_body through readData().
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        setFinished(true);
        // For an awaiter that waits for the signal rather than looking.
        QMetaObject::invokeMethod(this, &QNetworkReply::finished, Qt::QueuedConnection);
    }
    void abort() override {}
    // Adds the base class count, which covers bytes QIODevice itself holds, for instance after a
    // peek. With a 10-byte body and 4 bytes read, the first part gives 6.
    qint64 bytesAvailable() const override {
        return m_body.size() - m_pos + QIODevice::bytesAvailable();
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 max) override {
        const qint64 n = qMin(max, m_body.size() - m_pos);
        memcpy(data, m_body.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }

private:
    QByteArray m_body;
    qint64 m_pos = 0;
};

class CannedManager : public QNetworkAccessManager {
public:
    int status = 200;
    QByteArray contentType, body;

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &req, QIODevice *) override {
        return new CannedReply(req, op, status, contentType, body);
    }
};

CannedManager *manager = nullptr;

} // namespace

void setUp() {
    // The pointer doubles as the mark that set-up is done, so each input can call this.
    if (manager) return;
    // QCoreApplication keeps a reference to argc and argv, so they must outlive this function.
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
    static QTemporaryDir store;
    preferences::setDirectory(store.path());
    preferences::setString("token", "tok-1");
    preferences::setInt("societeId", 2);
    manager = new CannedManager;
    api::setNetworkAccessManager(manager);
    api::setBaseUrl("http://127.0.0.1:9");
}

void nextReply(int status, QByteArray contentType, QByteArray body) {
    manager->status = status;
    manager->contentType = std::move(contentType);
    manager->body = std::move(body);
}

ApiResponse wait(QCoro::Task<ApiResponse> task) {
    ApiResponse r = QCoro::waitFor(std::move(task));
    settle();
    return r;
}

void settle() {
    // The replies are deleted later: later is now, or they pile up over a run.
    QCoreApplication::sendPostedEvents();
    // Named explicitly, because without a running event loop the plain call above leaves deferred
    // deletions queued.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void require(bool condition, const char *what) {
    if (condition) return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

void checkResult(const ApiResponse &r) {
    // Works both ways: a success with a failure kind aborts, and so does an error whose kind is
    // None.
    require(r.ok() == (r.failure == ApiResponse::Failure::None), "failure kind matches error");
    if (r.failure == ApiResponse::Failure::Unreadable) {
        require(*r.error == messages::connectionFailure, "unreadable gives the connection message");
        require(!r.data.has_value() && !r.capacity.has_value() && !r.message && !r.token &&
                    !r.name && !r.client,
                "an unreadable reply carries nothing");
    }
    if (!r.ok()) require(!r.data.has_value() && !r.token, "a failed call carries no data");
}

} // namespace fuzz
