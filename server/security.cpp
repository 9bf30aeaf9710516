#include "security.hpp"

#include <sodium.h>

#include <cstdio>
#include <stdexcept>

namespace ovra::server {

void initSecurity() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

std::string hashPassword(const std::string &password, PasswordCost cost) {
    char out[crypto_pwhash_STRBYTES];
    unsigned long long ops = cost == PasswordCost::Interactive ? crypto_pwhash_OPSLIMIT_INTERACTIVE
                                                               : crypto_pwhash_OPSLIMIT_MIN;
    size_t mem = cost == PasswordCost::Interactive ? crypto_pwhash_MEMLIMIT_INTERACTIVE
                                                   : crypto_pwhash_MEMLIMIT_MIN;
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), ops, mem,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("password hashing ran out of memory");
    return out;
}

bool verifyPassword(const std::string &encoded, const std::string &password) {
    if (encoded.empty()) return false;
    return crypto_pwhash_str_verify(encoded.c_str(), password.data(), password.size()) == 0;
}

std::string newToken() {
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    sodium_memzero(bytes, sizeof bytes);
    return hex;
}

std::string tokenHash(const std::string &token) {
    unsigned char out[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(out, reinterpret_cast<const unsigned char *>(token.data()), token.size());
    return std::string(reinterpret_cast<const char *>(out), sizeof out);
}

std::string newPickupCode() {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%06u", randombytes_uniform(1000000));
    return digits;
}

namespace {
constexpr size_t kSaltBytes = 16;
constexpr size_t kCodeHashBytes = crypto_generichash_BYTES;

void codeHash(const unsigned char *salt, const std::string &code, unsigned char *out) {
    crypto_generichash(out, kCodeHashBytes, reinterpret_cast<const unsigned char *>(code.data()),
                       code.size(), salt, kSaltBytes);
}
} // namespace

std::string pickupCodeHash(const std::string &code) {
    unsigned char out[kSaltBytes + kCodeHashBytes];
    randombytes_buf(out, kSaltBytes);
    codeHash(out, code, out + kSaltBytes);
    return std::string(reinterpret_cast<const char *>(out), sizeof out);
}

bool pickupCodeMatches(const std::string &hash, const std::string &code) {
    if (hash.size() != kSaltBytes + kCodeHashBytes) return false;
    const auto *stored = reinterpret_cast<const unsigned char *>(hash.data());
    unsigned char out[kCodeHashBytes];
    codeHash(stored, code, out);
    return sodium_memcmp(out, stored + kSaltBytes, kCodeHashBytes) == 0;
}

std::string randomReference(size_t length) {
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string s(length, 'A');
    for (auto &c : s)
        c = alphabet[randombytes_uniform(sizeof alphabet - 1)];
    return s;
}

} // namespace ovra::server
