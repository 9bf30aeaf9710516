/*
 * Keeps the signed-in session in the preferences store, which the getters read on each call, so
 * they see a new sign-in or a sign-out at once. saveSignIn fills the store and logout empties it.
 */
#include "services/base_service.h"

#include "models/user.h"
#include "platform/preferences.h"
#include "services/api_client.h"

QString getToken() { return preferences::getString(QStringLiteral("token")).value_or(QString()); }

qint64 getAgenceId() { return preferences::getInt(QStringLiteral("agenceId")).value_or(0); }

QString getAgenceName() {
    return preferences::getString(QStringLiteral("agenceName")).value_or(QString());
}

// A missing id reads as 0, which callers cannot tell from a stored 0 and which would go into their
// paths as it is.
qint64 getSocieteId() { return preferences::getInt(QStringLiteral("societeId")).value_or(0); }

std::optional<QString> getStoredUser() { return preferences::getString(QStringLiteral("user")); }

bool logout() {
    preferences::clear();
    // These lists are kept outside the preferences; if they stayed, a 304 could show the next user
    // the records of the previous one.
    api::forgetValidatedLists();
    return true;
}

bool saveSignIn(const QString &token, const User &user) {
    // Checked before the first write: a token stored without the rest would make the
    // next start open the main screen on half a session.
    if (!user.id || !user.agence || !user.agence->id || !user.agence->societeId) return false;
    preferences::setString(QStringLiteral("token"), token);
    preferences::setInt(QStringLiteral("userId"), *user.id);
    preferences::setInt(QStringLiteral("agenceId"), *user.agence->id);
    // Unlike the ids, the name may be missing: it is stored as empty text and the sign-in still
    // succeeds.
    preferences::setString(QStringLiteral("agenceName"), user.agence->name.value_or(QString()));
    preferences::setInt(QStringLiteral("societeId"), *user.agence->societeId);
    preferences::setString(QStringLiteral("user"), QString::fromStdString(user.toJson().dump()));
    return true;
}
