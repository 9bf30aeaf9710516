#pragma once
// The logo the documents print, named before they are built so that their caller can
// fetch its bytes first.

#include "models/user.h"

#include <QString>

#include <optional>

// The logo path of the company of the user's agency; nothing without a user, an agency,
// a company or a path.
std::optional<QString> documentLogoPath(const std::optional<User> &user);
