// Sign-in, tokens and passwords.
#pragma once

#include <optional>
#include <string>

#include "store.hpp"
#include "validate.hpp"

namespace ovra::server {

constexpr std::int64_t kTokenIdleLimit = 30 * 24 * 3600;
constexpr std::int64_t kLoginWindow = 15 * 60;
constexpr int kLoginMaxFailures = 5;
constexpr size_t kMinPasswordLength = 6;

// The caller behind a bearer token, or none when the token is unknown,
// revoked, idle for too long, or its user or company is deactivated.
std::optional<Caller> authenticate(Store &store, const std::string &token);
// The same on the connection of a write job, inside its transaction. A due
// touch of the token's last use is not made there (a refused job is rolled
// back): touchLater is set, and authenticate() after the job makes it.
std::optional<Caller> authenticateInWrite(Store &store, Db &db, const std::string &token,
                                          bool &touchLater);

Reply login(Store &store, const Fields &fields);
Reply logout(Store &store, const Caller &caller);
Reply currentUser(Store &store, const Caller &caller);
Reply changePassword(Store &store, const Caller &caller, const Fields &fields);

// Administration, outside HTTP.
struct NewUser {
    std::string username;
    std::int64_t agenceId = 0;
    std::string role;
    std::string service;
    std::string name;
    std::string email;
    std::string telephone;
    std::string jobTitle;
};
// Both return an error text, empty on success.
std::string addUser(Store &store, const NewUser &user, const std::string &password);
std::string setPassword(Store &store, const std::string &username, const std::string &password);

} // namespace ovra::server
