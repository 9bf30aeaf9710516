#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ovra::server {

enum class PasswordCost { Interactive, Minimal };

// Must run once before any other call here.
void initSecurity();

// argon2id, libsodium's encoded form.
std::string hashPassword(const std::string &password,
                         PasswordCost cost = PasswordCost::Interactive);
bool verifyPassword(const std::string &encoded, const std::string &password);

// 256 random bits, hex text; only its hash is ever stored.
std::string newToken();
// SHA-256 of the token text, raw bytes.
std::string tokenHash(const std::string &token);

// A parcel's pickup code: six digits drawn at random. Only its hash is kept:
// a random salt followed by the code's BLAKE2b under that salt as key.
std::string newPickupCode();
std::string pickupCodeHash(const std::string &code);
// Compares in constant time; false for an empty or malformed hash.
bool pickupCodeMatches(const std::string &hash, const std::string &code);

// A ticket's code, as its receipt prints it (QR): "OVRA-T-<id>-<check>", the
// check a keyed BLAKE2b of the id, so that a code cannot be made by hand.
// The key: 32 random bytes kept in the database.
constexpr size_t kTicketKeyBytes = 32;
std::string newTicketKey();
std::string ticketCode(const std::string &key, std::int64_t ticketId);
// The ticket a code names; nothing for a malformed code or a wrong check.
std::optional<std::int64_t> ticketOfCode(const std::string &key, const std::string &code);

// Upper-case letters and digits.
std::string randomReference(size_t length);

} // namespace ovra::server
