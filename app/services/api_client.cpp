#include "services/api_client.h"

#include "platform/settings.h"

#include <QCoroNetworkReply>
#include <QCoroThread>
#include <QCoroTimer>
#include <QHash>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QThread>
#include <QTimeZone>

#include <algorithm>
#include <any>
#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>

#include <zlib.h>

Q_LOGGING_CATEGORY(lcReschedule, "ovra.reschedule", QtInfoMsg)

namespace api {
namespace {

// A connection on which nothing moves for this long is given up, so that one stalled
// connection cannot leave a form waiting for the rest of the run.
int g_transferTimeoutMs = 60'000;

QPointer<QNetworkAccessManager> &managerSlot() {
    static QPointer<QNetworkAccessManager> nam;
    return nam;
}

QString &baseUrlOverride() {
    static QString url;
    return url;
}

// One per thread: long replies are read on a thread of their own.
simdjson::dom::parser &parser() {
    static thread_local simdjson::dom::parser p;
    return p;
}

// Replies this long are parsed and read off the calling (GUI) thread.
constexpr qsizetype kReadElsewhere = 256 * 1024;

QNetworkRequest makeRequest(const QString &path, const HeaderList &headers) {
    QNetworkRequest req(QUrl(baseUrl() + path));
    req.setTransferTimeout(g_transferTimeoutMs);
    for (const auto &[name, value] : headers) req.setRawHeader(name, value);
    return req;
}

// By value: the request must outlive the caller's expression while the reply is awaited.
QCoro::Task<QNetworkReply *> send(Request r) {
    QNetworkAccessManager *nam = networkAccessManager();
    QNetworkRequest req = makeRequest(r.path, r.headers);
    QNetworkReply *reply = nullptr;
    if (r.method == "GET")
        reply = nam->get(req);
    else if (r.method == "POST")
        reply = nam->post(req, r.body.value_or(QByteArray()));
    else if (r.method == "PUT")
        reply = nam->put(req, r.body.value_or(QByteArray()));
    else
        reply = nam->sendCustomRequest(req, r.method, r.body.value_or(QByteArray()));
    co_await reply;
    co_return reply;
}

// Text under a named key; absent, null or empty gives no text.
std::optional<QString> namedText(json::Object body, const char *key) {
    auto t = json::text(body, key);
    if (t && t->isEmpty()) return std::nullopt;
    return t;
}

// Decodes, parses and reads a 200 or named reply into res; throws when it does not read.
void readReply(const Call &call, int status, const NamedStatus *named, const QByteArray &raw,
               const QByteArray &contentType, ApiResponse &res) {
    const QByteArray utf8 = decodeBody(raw, contentType);
    json::Element doc;
    if (parser().parse(utf8.constData(), size_t(utf8.size())).get(doc))
        throw json::JsonReadError("reply is not JSON");
    json::checkReply(doc);
    json::ReplyBudget budget(size_t(utf8.size()));
    json::Object body = json::asObject(doc);

    if (status == 200) {
        if (call.onSuccess) call.onSuccess(res, body);
        return;
    }
    std::optional<QString> text;
    if (named->key)
        text = namedText(body, named->key);
    else
        text = firstValidationMessage(body);
    if (call.onNamed) call.onNamed(res, status, body);
    // A refusal without its message must not pass for a success.
    res.error = text.value_or(messages::genericFailure);
    res.failure = named->failure;
}

} // namespace

void setNetworkAccessManager(QNetworkAccessManager *nam) { managerSlot() = nam; }

QNetworkAccessManager *networkAccessManager() {
    if (!managerSlot()) managerSlot() = new QNetworkAccessManager(); // lives for the run
    return managerSlot();
}

void setTransferTimeout(int ms) { g_transferTimeoutMs = ms; }

void setBaseUrl(const QString &url) {
    QString u = url;
    while (u.endsWith(QLatin1Char('/'))) u.chop(1);
    baseUrlOverride() = u;
}

QString baseUrl() {
    return baseUrlOverride().isEmpty() ? settings::baseUrl() : baseUrlOverride();
}

QByteArray formBody(const QList<QPair<QString, QString>> &fields) {
    auto enc = [](const QString &s) {
        return s.toUtf8().toPercentEncoding(" ").replace(' ', '+');
    };
    QByteArray out;
    for (const auto &[k, v] : fields) {
        if (!out.isEmpty()) out += '&';
        out += enc(k) + '=' + enc(v);
    }
    return out;
}

HeaderList withFormContentType(HeaderList headers) {
    headers.append(qMakePair(QByteArray("Content-Type"),
                             QByteArray("application/x-www-form-urlencoded; charset=utf-8")));
    return headers;
}

HeaderList jsonWriteHeaders(const QString &token) {
    return {{"Authorization", "Bearer " + token.toUtf8()}, {"Content-Type", "application/json"}};
}

QByteArray jsonBody(const json::Writer &body) { return QByteArray::fromStdString(body.dump()); }

QByteArray decodeBody(const QByteArray &body, const QByteArray &contentType) {
    QByteArray mime, charset;
    const auto parts = contentType.split(';');
    if (!parts.isEmpty()) mime = parts.first().trimmed().toLower();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray p = parts[i].trimmed();
        const auto eq = p.indexOf('=');
        if (eq > 0 && p.left(eq).trimmed().toLower() == "charset") {
            charset = p.mid(eq + 1).trimmed();
            if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
                charset = charset.mid(1, charset.size() - 2);
        }
    }
    if (charset.isEmpty()) charset = mime == "application/json" ? "utf-8" : "iso-8859-1";
    const QByteArray cs = charset.toLower();
    // UTF-8 goes to the parser as it is; the parser checks it.
    if (cs == "utf-8" || cs == "utf8" || cs == "us-ascii") return body;
    QStringDecoder dec(charset.constData());
    if (!dec.isValid()) dec = QStringDecoder(QStringDecoder::Latin1);
    const QString text = dec.decode(body);
    return text.toUtf8();
}

QList<QPair<QString, QString>> fieldErrorsOf(json::Object body) {
    QList<QPair<QString, QString>> out;
    auto errors = json::member(body, "errors");
    if (!errors) return out;
    for (auto field : json::asObject(*errors)) {
        simdjson::dom::array msgs;
        if (field.value.get_array().get(msgs)) throw json::JsonReadError("errors: not a list");
        for (json::Element m : msgs) {
            std::string_view text;
            if (m.get_string().get(text)) throw json::JsonReadError("errors: not a text");
            out.append({json::toQString(field.key), json::toQString(text)});
            break;
        }
    }
    return out;
}

QList<NamedStatus> refusalStatuses() {
    return {{403, "message"}, {404, "message"}, {409, "message"}, {422, "message"}, {429, "message"}};
}

void readRefusal(ApiResponse &r, int status, json::Object body) {
    if (status == 422) r.fieldErrors = fieldErrorsOf(body);
}

QString firstValidationMessage(json::Object body) {
    auto errors = json::member(body, "errors");
    if (!errors) throw json::JsonReadError("no errors member");
    json::Object o = json::asObject(*errors);
    for (auto field : o) {
        simdjson::dom::array msgs;
        if (field.value.get_array().get(msgs)) throw json::JsonReadError("errors: not a list");
        for (json::Element m : msgs) {
            std::string_view s;
            if (m.get_string().get(s)) throw json::JsonReadError("errors: not a text");
            return json::toQString(s);
        }
        throw json::JsonReadError("errors: empty list");
    }
    throw json::JsonReadError("errors: empty");
}

int retryAfterMs(const QByteArray &retryAfter, const QDateTime &now) {
    constexpr int kDefault = 1'000, kCap = 10'000;
    const QByteArray v = retryAfter.trimmed();
    if (v.isEmpty()) return kDefault;
    bool isNumber = false;
    const qint64 seconds = v.toLongLong(&isNumber);
    if (isNumber) return seconds < 0 ? kDefault : int(qMin<qint64>(seconds * 1000, kCap));
    // An HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT".
    QString text = QString::fromLatin1(v);
    if (!text.endsWith(QLatin1String(" GMT"))) return kDefault;
    text.chop(4);
    QDateTime at = QLocale::c().toDateTime(text, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"));
    if (!at.isValid()) return kDefault;
    at.setTimeZone(QTimeZone::utc());
    return int(std::clamp<qint64>(now.msecsTo(at), 0, kCap));
}

namespace {

enum class Outcome { Replied, Lost, TimedOut, NoReply };

// Errors below 200 are transport failures (refused, reset, TLS, time-out), even when a
// status line had already arrived.
Outcome outcomeOf(QNetworkReply *reply) {
    const QNetworkReply::NetworkError e = reply->error();
    const bool transport = e != QNetworkReply::NoError && e < QNetworkReply::ContentAccessDenied;
    if (!transport && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return Outcome::Replied;
    switch (e) {
    case QNetworkReply::RemoteHostClosedError:
        return Outcome::Lost;
    // The transfer time-out ends a reply as cancelled; nothing else here cancels one.
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        return Outcome::TimedOut;
    default:
        return Outcome::NoReply;
    }
}

// Sends the call's request, and once more where that is safe: a GET after a 503 or a
// lost reply, a keyed write after a lost reply (the server answers a repeated key
// without storing twice). A time-out is never sent again: the reply may still be on its
// way, and the clerk decides.
QCoro::Task<QNetworkReply *> sendWithRetry(Request request, bool keyed) {
    const bool read = request.method == "GET";
    for (int attempt = 0;; ++attempt) {
        Request r = request;
        QNetworkReply *reply = co_await send(std::move(r));
        if (attempt > 0) co_return reply;
        const Outcome o = outcomeOf(reply);
        const bool unavailable =
            o == Outcome::Replied &&
            reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 503;
        if (o == Outcome::Lost && (read || keyed)) {
            reply->deleteLater();
            continue;
        }
        if (unavailable && read) {
            const std::chrono::milliseconds wait(
                retryAfterMs(reply->rawHeader("Retry-After"), QDateTime::currentDateTimeUtc()));
            reply->deleteLater();
            co_await QCoro::sleepFor(wait);
            continue;
        }
        co_return reply;
    }
}

// A list's last full reply as read, with its validator: a 304 hands the same records
// back without the body travelling or being read again. Kept per path for the session
// that asked (the bearer sent with it).
struct Validated {
    QByteArray authorization;
    QByteArray etag;
    std::any data;
};

QHash<QString, Validated> &validated() {
    static QHash<QString, Validated> cache;
    return cache;
}

QByteArray headerOf(const HeaderList &headers, const QByteArray &name) {
    for (const auto &[k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

// A gzip body read whole, its length and checksum verified: nothing when it was cut
// short or damaged on the way.
std::optional<QByteArray> gunzip(const QByteArray &in) {
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) return std::nullopt;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    z.avail_in = uInt(in.size());
    QByteArray out;
    int rc = Z_OK;
    while (rc == Z_OK) {
        const qsizetype at = out.size();
        out.resize(at + std::max<qsizetype>(64 * 1024, in.size() * 4));
        z.next_out = reinterpret_cast<Bytef *>(out.data() + at);
        z.avail_out = uInt(out.size() - at);
        rc = inflate(&z, Z_NO_FLUSH);
        out.resize(out.size() - qsizetype(z.avail_out));
    }
    const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    if (!whole) return std::nullopt;
    return out;
}

} // namespace

void forgetValidatedLists() { validated().clear(); }

QCoro::Task<ApiResponse> run(Call call) {
    using Failure = ApiResponse::Failure;
    ApiResponse res;
    QByteArray key;
    if (call.writeKey) {
        const Request &r = call.request;
        key = call.writeKey->keyFor(r.method + ' ' + r.path.toUtf8() + '\n' +
                                    r.body.value_or(QByteArray()));
        call.request.headers.append(qMakePair(QByteArray("Idempotency-Key"), key));
    }
    // A GET of a list held already asks whether it changed.
    const bool conditional = call.request.method == "GET" && !call.writeKey;
    // Reads accept gzip, decoded here rather than by Qt, which takes a gzip body cut
    // short for a whole one: the cut is then seen (and the read sent again).
    if (conditional) call.request.headers.append(qMakePair(QByteArray("Accept-Encoding"), QByteArray("gzip")));
    const QByteArray authorization = headerOf(call.request.headers, "Authorization");
    bool asked = false;
    if (conditional) {
        auto it = validated().constFind(call.request.path);
        if (it != validated().constEnd() && it->authorization == authorization) {
            asked = true;
            call.request.headers.append(qMakePair(QByteArray("If-None-Match"), it->etag));
        }
    }
    // Anything thrown once a reply is in is a body that does not read.
    bool replied = false;
    try {
        QNetworkReply *reply = co_await sendWithRetry(call.request, bool(call.writeKey));
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> guard(
            reply, [](QNetworkReply *r) { r->deleteLater(); });
        const Outcome outcome = outcomeOf(reply);
        if (outcome != Outcome::Replied) {
            // No HTTP reply at all: refused, reset, TLS, name resolution, time-out.
            const bool mayBeStored = outcome == Outcome::TimedOut && call.writeKey;
            res.error = mayBeStored ? messages::writeTimedOut : messages::connectionFailure;
            res.failure = Failure::Transport;
            co_return res;
        }
        replied = true;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        QByteArray raw = reply->readAll();
        const bool gzipped = reply->rawHeader("Content-Encoding").trimmed().compare("gzip", Qt::CaseInsensitive) == 0;
        if (gzipped) {
            std::optional<QByteArray> plain;
            if (raw.size() < kReadElsewhere / 8) {
                plain = gunzip(raw);
            } else {
                std::unique_ptr<QThread> inflater(QThread::create([&] { plain = gunzip(raw); }));
                inflater->start();
                co_await qCoro(inflater.get()).waitForFinished();
            }
            if (!plain) throw std::runtime_error("damaged gzip body");
            raw = std::move(*plain);
        }
        if (call.onReply) call.onReply(status, raw);
        // Unchanged: the records read last time, as they were. (The cache may have
        // been cleared by a sign-out meanwhile.)
        if (status == 304 && asked) {
            auto it = validated().constFind(call.request.path);
            if (it != validated().constEnd() && it->authorization == authorization) {
                res.data = it->data;
                co_return res;
            }
        }
        const QByteArray etag = reply->rawHeader("ETag");

        const NamedStatus *named = nullptr;
        for (const auto &n : call.named)
            if (n.status == status) named = &n;

        if (status != 200 && !named) {
            const bool authorization = status == 401 && call.authorization401;
            res.error = authorization ? messages::authorization : messages::genericFailure;
            res.failure = authorization ? Failure::Unauthorized : Failure::Refused;
            co_return res;
        }

        const QByteArray contentType =
            reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        guard.reset();
        if (raw.size() < kReadElsewhere) {
            readReply(call, status, named, raw, contentType, res);
        } else {
            std::exception_ptr failure;
            std::unique_ptr<QThread> reader(QThread::create([&] {
                try {
                    readReply(call, status, named, raw, contentType, res);
                } catch (...) {
                    failure = std::current_exception();
                }
            }));
            reader->start();
            co_await qCoro(reader.get()).waitForFinished();
            if (failure) std::rethrow_exception(failure);
        }
        // Stored: the form's next save is another one.
        if (res.ok() && call.writeKey) call.writeKey->settle(key);
        if (conditional && status == 200) {
            if (res.ok() && !etag.isEmpty() && res.data.has_value()) {
                // Another session's lists are of no use any more.
                validated().removeIf([&authorization](const auto &entry) {
                    return entry.value().authorization != authorization;
                });
                validated().insert(call.request.path, Validated{authorization, etag, res.data});
            } else {
                validated().remove(call.request.path);
            }
        }
    } catch (...) {
        res = ApiResponse(); // nothing read before the failure is kept
        res.error = messages::connectionFailure;
        res.failure = replied ? Failure::Unreadable : Failure::Transport;
    }
    co_return res;
}

QCoro::Task<std::optional<QByteArray>> fetchBytes(QString path) {
    try {
        Request req{"GET", path, {}, std::nullopt};
        QNetworkReply *reply = co_await send(std::move(req));
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> guard(
            reply, [](QNetworkReply *r) { r->deleteLater(); });
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200 ||
            reply->error() != QNetworkReply::NoError)
            co_return std::nullopt;
        co_return reply->readAll();
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace api
