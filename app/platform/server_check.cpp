/*
 * Probes an address with a single GET and sorts the outcome into a ServerCheck. The address is
 * trimmed and tested against the settings rules first, so a refused one causes no request. While
 * the coroutine waits, handlers on the reply watch its size and its TLS errors; the body is parsed
 * only after a 200 without error.
 */
#include "platform/server_check.h"

#include "platform/settings.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <simdjson.h>

#include <memory>

namespace {

// The health answer is a few bytes: a bigger body is not it.
constexpr qint64 kMaxBody = 16 * 1024;

bool saysOk(const QByteArray &body) {
    simdjson::dom::parser parser;
    simdjson::dom::element doc;
    if (parser.parse(body.constData(), size_t(body.size())).get(doc)) return false;
    std::string_view status;
    // A missing key, or a document that is not an object, gives an error code here, which makes
    // the answer false.
    return !doc["status"].get(status) && status == "ok";
}

} // namespace

QCoro::Task<ServerCheck> checkServer(QNetworkAccessManager *nam, QString address,
                                     std::chrono::milliseconds timeout) {
    const QString base = settings::trimBaseUrl(address);
    if (!settings::acceptableBaseUrl(QUrl(base))) co_return ServerCheck::Refused;
    QNetworkRequest req(QUrl(base + QStringLiteral("/healthz")));
    // A redirect is not followed: its 3xx status fails the test for 200 below.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::ManualRedirectPolicy);
    req.setRawHeader("Accept", "application/json");
    // The deleter releases the reply on every exit of the coroutine, and does so from the event
    // loop.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        nam->get(req), [](QNetworkReply *r) { r->deleteLater(); });
    QNetworkReply *raw = reply.get();
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [raw](qint64 received, qint64) {
        // Aborting finishes the reply with an error, so the wait below ends and the result is
        // NoServer.
        if (received > kMaxBody) raw->abort();
    });
    // A refused certificate is told apart from a server that does not speak TLS at all.
    auto certificateRefused = std::make_shared<bool>(false);
    // The flag is shared because this handler lives as long as the reply, which deleteLater() can
    // keep beyond the coroutine.
    QObject::connect(raw, &QNetworkReply::sslErrors, raw,
                     [certificateRefused] { *certificateRefused = true; });
    const bool finished = co_await qCoro(raw).waitForFinished(timeout);
    if (!finished) {
        raw->abort();
        co_return ServerCheck::NoServer;
    }
    // Tested before the general error check, which would report the same failure as NoServer.
    if (*certificateRefused && raw->error() != QNetworkReply::NoError)
        co_return ServerCheck::Certificate;
    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (raw->error() != QNetworkReply::NoError || status != 200) co_return ServerCheck::NoServer;
    co_return saysOk(raw->readAll()) ? ServerCheck::Ok : ServerCheck::NoServer;
}
