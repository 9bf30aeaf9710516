#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <any>
#include <optional>

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// The result of every endpoint function. A call succeeded exactly when `error` is absent.
struct ApiResponse {
    // What kind of failure `error` reports, so that callers need not compare texts:
    // None: success. Transport: no HTTP reply (refused, reset, TLS, name, time-out).
    // Unauthorized: the credentials were refused, i.e. the sign-in's own 401 and 403, and
    // a 401 given the authorization message (the stored token refused). Refused: any
    // other status but 200. Unreadable: a 200 or named reply whose body does not read.
    enum class Failure { None, Transport, Unauthorized, Refused, Unreadable };

    std::any data;     // one record, a QList of records, or a json::Writer value
    std::any capacity; // json::Writer value (available seats only)
    std::optional<QString> error;
    std::optional<QString> message;
    std::optional<QString> token;
    std::optional<QString> name;
    std::optional<QString> client;
    // The parcel's pickup code, only in the registration reply.
    std::optional<QString> codeRetrait;
    // A 422's fields with the first message of each, in the reply's order.
    QList<QPair<QString, QString>> fieldErrors;
    Failure failure = Failure::None;

    bool ok() const { return !error.has_value(); }
    // The first message of a field of a 422, or nothing.
    std::optional<QString> fieldError(const QString &field) const;

    // The payload as T, or nullptr when it holds something else.
    template <class T> const T *dataAs() const { return std::any_cast<T>(&data); }

    static HeaderList setHeaders();
    static HeaderList setHeadersToken(const QString &token);
};

namespace messages {
inline const QString connectionFailure = QStringLiteral("Erreur de connexion/communication avec server");
inline const QString authorization = QStringLiteral("Autorisation requière");
inline const QString genericFailure = QStringLiteral(
    "Une erreur s'est produite, assurez-vous des informations saisies et réessayez!");
} // namespace messages
