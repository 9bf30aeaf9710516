#pragma once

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

// Upper-case letters and digits.
std::string randomReference(size_t length);

} // namespace ovra::server
