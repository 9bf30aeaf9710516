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

// Upper-case letters and digits.
std::string randomReference(size_t length);

} // namespace ovra::server
