/*
 * Makes and checks the secrets of the server with libsodium: passwords, sign-in tokens, pickup
 * codes and ticket codes. initSecurity has to run before the rest. Passwords, tokens and pickup
 * codes are turned into hashes to compare with later, while a ticket's code is recomputed from the
 * key and the ticket's identifier. ticketCode and ticketOfCode both rely on ticketCheck, so a
 * change there invalidates codes already issued.
 */
#include "security.hpp"

#include <sodium.h>

#include <cstdio>
#include <stdexcept>

namespace ovra::server {

void initSecurity() {
    // A repeated call returns 1, which is no failure; only a negative result is.
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

// The encoded result carries its own salt and cost, so verifyPassword needs no cost argument and
// hashes of either cost can coexist.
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

// Returns 32 raw bytes, not hex, so zero bytes may occur and the length must be kept. There is no
// salt: equal tokens give equal hashes, which lets a row be found by its hash.
std::string tokenHash(const std::string &token) {
    unsigned char out[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(out, reinterpret_cast<const unsigned char *>(token.data()), token.size());
    return std::string(reinterpret_cast<const char *>(out), sizeof out);
}

// Zero-padded to six digits: 42 becomes "000042", so the code must be handled as text, not as a
// number.
std::string newPickupCode() {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%06u", randombytes_uniform(1000000));
    return digits;
}

namespace {
constexpr size_t kSaltBytes = 16;
// Changing either size makes every hash already stored fail the length test in pickupCodeMatches.
constexpr size_t kCodeHashBytes = crypto_generichash_BYTES;

void codeHash(const unsigned char *salt, const std::string &code, unsigned char *out) {
    crypto_generichash(out, kCodeHashBytes, reinterpret_cast<const unsigned char *>(code.data()),
                       code.size(), salt, kSaltBytes);
}
} // namespace

// The layout is 16 bytes of salt, then the hash. The salt is new each time, so two results for one
// code differ and only pickupCodeMatches can compare them.
std::string pickupCodeHash(const std::string &code) {
    unsigned char out[kSaltBytes + kCodeHashBytes];
    randombytes_buf(out, kSaltBytes);
    codeHash(out, code, out + kSaltBytes);
    return std::string(reinterpret_cast<const char *>(out), sizeof out);
}

bool pickupCodeMatches(const std::string &hash, const std::string &code) {
    // Also protects the fixed-length reads below; an empty hash matches no code.
    if (hash.size() != kSaltBytes + kCodeHashBytes) return false;
    const auto *stored = reinterpret_cast<const unsigned char *>(hash.data());
    unsigned char out[kCodeHashBytes];
    codeHash(stored, code, out);
    return sodium_memcmp(out, stored + kSaltBytes, kCodeHashBytes) == 0;
}

namespace {
constexpr char kTicketPrefix[] = "OVRA-T-";
constexpr size_t kCheckChars = 12; // 60 bits
// Must hold exactly 32 characters, as ticketCheck picks one with five bits. I, O, 0 and 1 are left
// out because they are easily confused.
const char kCheckAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

std::string ticketCheck(const std::string &key, std::int64_t ticketId) {
    const std::string message = "ticket:" + std::to_string(ticketId);
    unsigned char mac[8];
    crypto_generichash(mac, sizeof mac, reinterpret_cast<const unsigned char *>(message.data()),
                       message.size(), reinterpret_cast<const unsigned char *>(key.data()),
                       key.size());
    std::uint64_t bits = 0;
    for (unsigned char b : mac)
        bits = bits << 8 | b;
    // Takes five bits at a time from the low end: 0 gives 'A', 31 gives '9'. Twelve characters use
    // 60 of the 64 bits, and the top four are dropped.
    std::string out(kCheckChars, 'A');
    for (auto &c : out) {
        c = kCheckAlphabet[bits & 31];
        bits >>= 5;
    }
    return out;
}
} // namespace

std::string newTicketKey() {
    std::string key(kTicketKeyBytes, '\0');
    randombytes_buf(key.data(), key.size());
    return key;
}

// Ticket 42 gives "OVRA-T-42-" followed by its twelve check characters.
std::string ticketCode(const std::string &key, std::int64_t ticketId) {
    return kTicketPrefix + std::to_string(ticketId) + "-" + ticketCheck(key, ticketId);
}

std::optional<std::int64_t> ticketOfCode(const std::string &key, const std::string &code) {
    if (key.size() != kTicketKeyBytes) return std::nullopt;
    // Scanners may send the letters in either case.
    std::string upper = code;
    for (auto &c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const std::string_view prefix(kTicketPrefix);
    if (upper.size() > 40 || upper.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    const size_t dash = upper.find('-', prefix.size());
    // The search starts after the prefix, whose own dashes must not count. At most 15 digits are
    // accepted, so id cannot overflow 64 bits.
    if (dash == std::string::npos || dash == prefix.size() || dash - prefix.size() > 15)
        return std::nullopt;
    std::int64_t id = 0;
    for (size_t i = prefix.size(); i < dash; ++i) {
        if (upper[i] < '0' || upper[i] > '9') return std::nullopt;
        id = id * 10 + (upper[i] - '0');
    }
    const std::string check = upper.substr(dash + 1);
    const std::string expected = ticketCheck(key, id);
    // Sizes are compared first because sodium_memcmp reads a fixed length; anything trailing the
    // check therefore fails too.
    if (check.size() != expected.size() ||
        sodium_memcmp(check.data(), expected.data(), expected.size()) != 0)
        return std::nullopt;
    return id;
}

std::string randomReference(size_t length) {
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string s(length, 'A');
    // The "- 1" leaves out the terminating zero. Results can repeat, so a caller needing a unique
    // reference must handle a clash.
    for (auto &c : s)
        c = alphabet[randombytes_uniform(sizeof alphabet - 1)];
    return s;
}

} // namespace ovra::server
