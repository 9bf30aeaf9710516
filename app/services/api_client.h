#pragma once

#include "models/api_response.h"
#include "models/json.h"
#include "services/write_key.h"

#include <QCoroTask>
#include <QDateTime>
#include <QLoggingCategory>
#include <QString>

#include <functional>

class QNetworkAccessManager;

Q_DECLARE_LOGGING_CATEGORY(lcReschedule)

namespace messages {
// A save whose reply did not come in time: it may have been stored, and pressing again
// sends the same key, which the server answers without storing it twice.
inline const QString writeTimedOut = QStringLiteral(
    "Le serveur n'a pas répondu à temps : l'enregistrement a peut-être abouti. Vous pouvez "
    "appuyer à nouveau sans risque de doublon.");
} // namespace messages

// The one HTTP helper every endpoint function goes through.
namespace api {

// The network access manager and base address used by the endpoint functions.
// Defaults: one manager owned by the helper, and settings::baseUrl().
void setNetworkAccessManager(QNetworkAccessManager *nam);
QNetworkAccessManager *networkAccessManager();
void setBaseUrl(const QString &url); // empty: back to the setting
// A connection on which nothing moves for this long fails (default 60 s).
void setTransferTimeout(int ms);
QString baseUrl();

struct Request {
    QByteArray method; // GET, POST, PUT
    QString path;      // appended to the base address
    HeaderList headers;
    std::optional<QByteArray> body;
};

// Status named by a call and what it reads then: a text key, or the first validation
// message of "errors" when key is empty.
struct NamedStatus {
    int status;
    const char *key = nullptr;
    ApiResponse::Failure failure = ApiResponse::Failure::Refused;
};

// What a 200 reply fills; the decoded body is a JSON object.
using OnSuccess = std::function<void(ApiResponse &, json::Object)>;
// Extra reads on a named status (the parcel registration conflict).
using OnNamed = std::function<void(ApiResponse &, int status, json::Object)>;

struct Call {
    Request request;
    OnSuccess onSuccess;
    QList<NamedStatus> named;
    OnNamed onNamed;
    // False where a 401 gives the generic failure instead of the authorization message.
    bool authorization401 = true;
    // Called with the status and raw body before the status is looked at.
    std::function<void(int, const QByteArray &)> onReply;
    // A write safe to send again: it carries this form's "Idempotency-Key", is sent once
    // more by itself when its reply is lost, and a time-out tells the clerk that the save
    // may have gone through.
    std::optional<WriteKey> writeKey;
};

// Lists read with a validator (ETag) are asked for again with it, and a 304 gives the
// records read the last time. Forgotten at sign-out.
void forgetValidatedLists();

// Sends the request and applies the standard status mapping. Never throws.
// A GET is sent once more after a 503 (waiting as its "Retry-After" asks) or a dropped
// connection; a keyed write once more after a dropped connection, with the same key.
QCoro::Task<ApiResponse> run(Call call);

// The wait before a GET answered 503 is sent again: the "Retry-After" seconds or date,
// 1 s when absent or unreadable, at most 10 s.
int retryAfterMs(const QByteArray &retryAfter, const QDateTime &now);

// "application/x-www-form-urlencoded" body, fields in order.
QByteArray formBody(const QList<QPair<QString, QString>> &fields);
HeaderList withFormContentType(HeaderList headers);
// The JSON write headers: bearer token and "Content-Type": "application/json".
HeaderList jsonWriteHeaders(const QString &token);
QByteArray jsonBody(const json::Writer &body);

// Decodes a reply body by the charset of its content type (no charset: UTF-8 for
// application/json, Latin-1 otherwise) and returns UTF-8 bytes.
QByteArray decodeBody(const QByteArray &body, const QByteArray &contentType);

// First message of the first member of "errors"; throws when the shape differs.
QString firstValidationMessage(json::Object body);
// Each member of "errors" with its first message, in order; nothing when absent.
QList<QPair<QString, QString>> fieldErrorsOf(json::Object body);

// The refusals of the parcel's journey: 403, 404, 409, 422 and 429 give the reply's
// "message", and a 422 its fields too.
QList<NamedStatus> refusalStatuses();
void readRefusal(ApiResponse &r, int status, json::Object body);

// GET without headers of the base address followed by the path; bytes only on 200.
QCoro::Task<std::optional<QByteArray>> fetchBytes(QString path);

} // namespace api
