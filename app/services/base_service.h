#pragma once

#include <QString>

#include <optional>

// Readers of the persisted session. Each reads the store anew.
QString getToken();
qint64 getAgenceId();
QString getAgenceName();
qint64 getSocieteId();
// The stored JSON text of the signed-in user, if any.
std::optional<QString> getStoredUser();
// Clears the whole store.
bool logout();

struct User;
// The sign-in save: writes the six keys in order. Writes nothing and returns false when
// the record lacks a user id, an agency, an agency id or a company id.
bool saveSignIn(const QString &token, const User &user);
