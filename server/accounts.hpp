// Sign-in, tokens and passwords.
#pragma once

#include <optional>
#include <string>
#include <vector>
#include <variant>

#include "store.hpp"
#include "validate.hpp"

namespace ovra::server {

constexpr std::int64_t kTokenIdleLimit = 30 * 24 * 3600;
// A token ends this long after its sign-in, however much it is used.
constexpr std::int64_t kTokenLifetime = 30 * 24 * 3600;
constexpr std::int64_t kLoginWindow = 15 * 60;
// Per name and address.
constexpr int kLoginMaxFailures = 5;
// Per name, from every address where that user has not signed in lately.
constexpr int kLoginMaxFailuresPerUser = 20;
constexpr std::int64_t kKnownAddressAge = 30 * 24 * 3600;
// Per address, for names that do not exist.
constexpr int kLoginMaxUnknownPerAddress = 20;
constexpr size_t kMinPasswordLength = 6;
constexpr size_t kMaxPasswordLength = 1024;

// The caller behind a bearer token, or none when the token is unknown,
// revoked, idle for too long, or its user or company is deactivated.
std::optional<Caller> authenticate(Store &store, const std::string &token);
// The same on the connection of a write job, inside its transaction. A due
// touch of the token's last use is not made there (a refused job is rolled
// back): touchLater is set, and authenticate() after the job makes it.
std::optional<Caller> authenticateInWrite(Store &store, Db &db, const std::string &token,
                                          bool &touchLater);

// A password check about to run: a failed attempt of (username, address) is
// reserved before the check, so no more than the budgets allow are ever
// checked in the window, however many arrive at once; a success withdraws it.
// The budgets: kLoginMaxFailures per name and address; kLoginMaxFailuresPerUser
// per name over the addresses where the user has not signed in within
// kKnownAddressAge; kLoginMaxUnknownPerAddress per address for unknown names,
// after which the address waits for every name but those signed in from it.
struct PasswordAttempt {
    std::string username;
    std::string address;
    std::int64_t reserved = 0; // the failure row held for this attempt
    std::string storedHash;    // empty for an unknown name
    std::optional<std::int64_t> userId;
    bool active = false;
    std::string password;    // the one to check
    std::string newPassword; // password change: the one to store
    std::string newHash;     // password change: filled by checkAttempt on success
};

// Sign-in in three steps: the first and last on the database, the middle one
// (the hash) on the hashing pool. The first answers at once (422, or 403 while
// the name is locked for this address) or yields the attempt to check.
std::variant<Reply, PasswordAttempt> beginLogin(Store &store, const Fields &fields,
                                                const std::string &address);
// True when the password matches. An unknown name is checked against a decoy
// hash, so that both take as long.
bool checkAttempt(Store &store, PasswordAttempt &attempt);
Reply finishLogin(Store &store, const PasswordAttempt &attempt, bool ok);

Reply logout(Store &store, const Caller &caller);
Reply currentUser(Store &store, const Caller &caller);

// The password change in the same three steps; a wrong current password counts
// as a failed sign-in of the caller's name from that address.
std::variant<Reply, PasswordAttempt> beginChangePassword(Store &store, const Caller &caller,
                                                         const Fields &fields,
                                                         const std::string &address);
Reply finishChangePassword(Store &store, const Caller &caller, const PasswordAttempt &attempt,
                           bool ok);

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
constexpr size_t kUserNameLength = 100;
// Both return an error text, empty on success. Texts follow the API's rules,
// the user name is trimmed and unique whatever its case, and the password
// follows the password change's rule (trimmed, at least 6 characters).
std::string addUser(Store &store, const NewUser &user, const std::string &password);
std::string setPassword(Store &store, const std::string &username, const std::string &password);
// Disables a user (his tokens stop working at once, and signing in is refused) or
// enables him again. Empty when done, else why not.
std::string setUserActive(Store &store, const std::string &username, bool active);
struct UserLine {
    std::string username, name, role, service, agence;
    bool active = true;
};
// Every user, by agency then name.
std::vector<UserLine> listUsers(Store &store);
// Whether a user of this name exists, blanks around and case aside.
bool userNameTaken(Db &db, const std::string &username);

} // namespace ovra::server
