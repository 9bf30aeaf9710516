/*
 * Signs users in and out, recognises them by token, changes passwords and manages accounts. A
 * password check runs in three steps: a begin function validates the fields and reserves a failed
 * attempt, checkAttempt does the slow hashing with no write open, and a finish function records
 * the outcome. The PasswordAttempt carries the state between them, and the reserved row stands as
 * a failure unless the finish step withdraws it. Later requests go through authenticateOn, which
 * keeps callers in the store's cache under the access version read from the database. The
 * functions at the end return an empty string on success and otherwise the reason for refusing.
 */
#include "accounts.hpp"

#include "action_log.hpp"
#include "clock.hpp"
#include "json_out.hpp"
#include "shapes.hpp"

namespace ovra::server {

namespace {

Reply errorReply(int status, const std::string &text) {
    JsonOut j;
    j.beginObject().field("error", text).endObject();
    return Reply{status, j.take()};
}

// Touching a token is a write; once an hour is enough to track idleness.
constexpr std::int64_t kTouchInterval = 3600;

} // namespace

namespace {

// touchLater: db is a write job's, whose writes a refusal rolls back, so a due
// touch is left to the caller (set true) rather than made here.
std::optional<Caller> authenticateOn(Store &store, Db &db, const std::string &token,
                                     bool *touchLater) {
    // A token of any other length is turned away before any hashing or database read.
    if (token.size() != 64) return std::nullopt;
    std::string hash = tokenHash(token);
    std::int64_t now = store.now();
    // Stays -1 when the meta row is absent. The cache is then not consulted and the caller is read
    // from the tables each time.
    std::int64_t version = -1;
    {
        // Read before the caller, so a caller kept under this version is never
        // older than the version says.
        auto &v = db.prepare("SELECT value FROM meta WHERE key = 'access_version'");
        if (v.step()) version = v.i64(0);
        v.reset();
    }
    auto &cache = store.callerCache();
    CallerCache::Entry entry;
    bool kept = version >= 0 && cache.find(hash, version, entry);
    // Idleness is decided on the stored last use, which another process may have moved.
    if (!kept || now - entry.lastUsed > kTouchInterval) {
        // One query decides whether the token still counts: a revoked token, an inactive user or a
        // company that is not activated gives no row, and so no caller. A kept entry can skip it
        // because it is looked up under the current access version.
        auto &st = db.prepare(
            "SELECT k.id, k.last_used_at, u.id, u.username, u.role, u.service, u.agence_id, "
            "a.societe_id, k.created_at, s.time_zone FROM tokens k JOIN users u ON u.id = k.user_id "
            "JOIN agences a ON a.id = u.agence_id JOIN societes s ON s.id = a.societe_id "
            "WHERE k.token_hash = ? AND k.revoked = 0 AND u.is_active = 1 AND s.is_activated = "
            "1");
        st.bindBlob(1, hash.data(), static_cast<int>(hash.size()));
        if (!st.step()) return std::nullopt;
        // A reference into entry, so these lines also overwrite whatever a stale cache entry had
        // put there.
        Caller &c = entry.caller;
        c.tokenId = st.i64(0);
        entry.lastUsed = st.i64(1);
        c.userId = st.i64(2);
        c.username = st.text(3);
        c.role = st.text(4);
        c.service = st.text(5);
        c.agenceId = st.i64(6);
        c.societeId = st.i64(7);
        entry.createdAt = st.i64(8);
        c.zone = companyZone(st.optText(9));
        st.reset();
        if (version >= 0) cache.put(hash, version, entry);
    }
    // Checked for kept callers too, because time passes without the access version moving. Both
    // limits are inclusive: a token exactly at its limit is still accepted.
    if (now - entry.lastUsed > kTokenIdleLimit || now - entry.createdAt > kTokenLifetime)
        return std::nullopt;
    // Everything written for this caller from here on is on his company's clock.
    setReplyZone(entry.caller.zone);
    // With the interval of 3,600 seconds, a token last written at 10:00:00 causes no write up to
    // 11:00:00 and one write at the first request after that. The stored last use can therefore
    // lag behind the real one by an hour.
    if (now - entry.lastUsed > kTouchInterval) {
        // The flag is only ever set to true here, so the caller must initialise it to false.
        if (touchLater) {
            *touchLater = true;
            return entry.caller;
        }
        StoreWrite tx(store, db);
        db.prepare("UPDATE tokens SET last_used_at = ? WHERE id = ?")
            .with(now, entry.caller.tokenId)
            .run();
        tx.commit();
        // The cache is updated after the commit, so it does not hold a last use that failed to
        // reach the database.
        entry.lastUsed = now;
        cache.put(hash, version, entry);
    }
    return entry.caller;
}

} // namespace

std::optional<Caller> authenticate(Store &store, const std::string &token) {
    auto db = store.db();
    return authenticateOn(store, *db, token, nullptr);
}

// For use inside a write job, on that job's own connection. When touchLater comes back true the
// caller is valid, but last_used_at has not been written; that is left to the code that called
// this.
std::optional<Caller> authenticateInWrite(Store &store, Db &db, const std::string &token,
                                          bool &touchLater) {
    return authenticateOn(store, db, token, &touchLater);
}

namespace {

const char *const kLockedText =
    "Trop de tentatives de connexion. Veuillez patienter 15 minutes avant de réessayer.";
const char *const kUserLockedText =
    "Trop de tentatives de connexion sur ce compte depuis des adresses inhabituelles. Veuillez "
    "patienter 15 minutes avant de réessayer.";
const char *const kAddressLockedText = "Trop de tentatives de connexion depuis cette adresse. "
                                       "Veuillez patienter 15 minutes avant de réessayer.";

// For queries that give exactly one row, as COUNT(*) does even when nothing matches. That is why
// the result of step is not looked at.
template <typename... Args> std::int64_t countOf(Db &db, const char *sql, const Args &...args) {
    auto &st = db.prepare(sql);
    st.with(args...);
    st.step();
    auto n = st.i64(0);
    st.reset();
    return n;
}

std::optional<std::int64_t> userIdOf(Db &db, const std::string &username) {
    auto &st = db.prepare("SELECT id FROM users WHERE username = ?");
    st.with(username);
    std::optional<std::int64_t> id;
    if (st.step()) id = st.i64(0);
    st.reset();
    return id;
}

// Reserves a failed attempt of (username, address) unless a budget of the
// window is spent; counting and reserving are one write, so attempts racing
// each other cannot all pass. Either the reserved row or the refusal text.
struct Reservation {
    std::int64_t id = 0;
    // Null when the attempt was reserved; otherwise it points to one of the constant texts above,
    // so nobody has to free it. In that case id stays 0.
    const char *refusal = nullptr;
};

// Tests three budgets in turn: failures of this name from this address, then, for an address not
// known as the user's own, failures on nonexistent names from the address, and failures of this
// name from unfamiliar addresses. The write is opened before the first count and held until the
// row is in, which is what stops two attempts from both taking the last place.
Reservation reserveAttempt(Store &store, Db &db, const std::string &username,
                           const std::string &address) {
    std::int64_t now = store.now();
    // Rows count while at > since, and the clean-up below deletes those with at <= since, so no
    // row is deleted while it still counts.
    std::int64_t since = now - kLoginWindow;
    StoreWrite tx(store, db);
    // The same answers whether the name exists or not, so no budget tells names apart.
    std::int64_t userId = userIdOf(db, username).value_or(0);
    // Known means a successful sign-in by this user from this address within kKnownAddressAge. An
    // unknown name has userId 0 and is never at a known address.
    bool knownAddress =
        userId && countOf(db,
                          "SELECT COUNT(*) FROM login_successes WHERE address = ? AND user_id = ? "
                          "AND at > ?",
                          address, userId, now - kKnownAddressAge) > 0;
    Reservation r;
    // A known account locked for the window is logged once, at the first refusal.
    auto locked = [&](const char *text, const char *why) {
        r.refusal = text;
        if (userId && countOf(db,
                              "SELECT COUNT(*) FROM journal WHERE kind = 'utilisateur_verrouille' "
                              "AND user_id = ? AND at > ?",
                              userId, sqlTime(since)) == 0) {
            JsonOut d;
            d.beginObject().field("motif", why).field("adresse", address).endObject();
            logUserAction(db, username, userId, now, "utilisateur_verrouille", d.take());
            // The attempt is refused, but the journal line must stay, so it is committed here.
            // Without it the next refusal would find no line and log again.
            tx.commit();
        }
        return r;
    };
    // The test comes before the new row is added, so a limit of 5 would allow five failures and
    // refuse the sixth attempt. It applies to known addresses as well.
    if (countOf(db,
                "SELECT COUNT(*) FROM login_failures WHERE username = ? AND address = ? AND at > ?",
                username, address, since) >= kLoginMaxFailures)
        return locked(kLockedText, "echecs_depuis_cette_adresse");
    // The two wider budgets are skipped at a known address, so failures made elsewhere cannot shut
    // a user out of the place he usually signs in from.
    if (!knownAddress) {
        // Catches one address trying many invented names, each of which might stay under its own
        // limit. This refusal concerns no particular account, so it bypasses locked and leaves no
        // journal line.
        if (countOf(db,
                    "SELECT COUNT(*) FROM login_failures f WHERE f.address = ? AND f.at > ? AND "
                    "NOT EXISTS (SELECT 1 FROM users u WHERE u.username = f.username)",
                    address, since) >= kLoginMaxUnknownPerAddress) {
            r.refusal = kAddressLockedText;
            return r;
        }
        // Failures from addresses where the user has recently signed in are left out of the count.
        // For an unknown name userId is 0, no success matches, and all its recent failures count.
        if (countOf(db,
                    "SELECT COUNT(*) FROM login_failures f WHERE f.username = ? AND f.at > ? AND "
                    "NOT EXISTS (SELECT 1 FROM login_successes s WHERE s.user_id = ? AND "
                    "s.address = f.address AND s.at > ?)",
                    username, since, userId, now - kKnownAddressAge) >= kLoginMaxFailuresPerUser)
            return locked(kUserLockedText, "echecs_depuis_adresses_inhabituelles");
    }
    db.prepare("DELETE FROM login_failures WHERE at <= ?").with(since).run();
    // The failure is written before the password is even checked. An attempt that is never
    // finished therefore still counts.
    db.prepare("INSERT INTO login_failures(username, address, at) VALUES (?, ?, ?)")
        .with(username, address, now)
        .run();
    r.id = db.lastInsertId();
    tx.commit();
    return r;
}

// A success withdraws its own reservation and the failures before it; those
// reserved after it by attempts still running keep counting.
void clearFailures(Db &db, const PasswordAttempt &a) {
    // If rows 11, 12 and 13 are reserved and the attempt holding 12 succeeds, 11 and 12 go and 13
    // stays. Failures of the same name from other addresses are not touched.
    db.prepare("DELETE FROM login_failures WHERE username = ? AND address = ? AND rowid <= ?")
        .with(a.username, a.address, a.reserved)
        .run();
}

} // namespace

// Returns a Reply when the matter is already settled (invalid fields or a spent budget), otherwise
// an attempt to pass to checkAttempt and then finishLogin. The reservation's write is closed by
// the time this returns.
std::variant<Reply, PasswordAttempt> beginLogin(Store &store, const Fields &fields,
                                                const std::string &address) {
    Errors errors;
    Validator v(fields, errors);
    auto username = v.text("username");
    auto password = v.secret("password", kMaxPasswordLength);
    // Returning here on any error is what allows the two optionals to be dereferenced below.
    if (!errors.empty()) return jsonReply(422, errors.toJson());

    auto db = store.db();
    PasswordAttempt a;
    a.username = *username;
    a.address = address;
    a.password = *password;
    auto reservation = reserveAttempt(store, *db, a.username, address);
    if (reservation.refusal) return errorReply(403, reservation.refusal);
    a.reserved = reservation.id;
    auto &st =
        db->prepare("SELECT u.id, u.password_hash, u.is_active AND s.is_activated FROM users u "
                    "JOIN agences a ON a.id = u.agence_id JOIN societes s ON s.id = a.societe_id "
                    "WHERE u.username = ?");
    st.with(a.username);
    // An unknown name is not refused here: userId and storedHash stay unset, and checkAttempt then
    // goes through the same work and fails. A disabled account or company is only noted in active,
    // for finishLogin to report.
    if (st.step()) {
        a.userId = st.i64(0);
        a.storedHash = st.text(1);
        a.active = st.i64(2) != 0;
    }
    st.reset();
    return a;
}

bool checkAttempt(Store &store, PasswordAttempt &a) {
    // The hash is checked even for an unknown name so both cases take as long.
    static const std::string decoyInteractive =
        hashPassword("decoy-password", PasswordCost::Interactive);
    static const std::string decoyMinimal = hashPassword("decoy-password", PasswordCost::Minimal);
    // The decoy has the same cost as the store's own hashes, since a cheaper one would answer
    // faster and give away that the name is unknown.
    const std::string &decoy =
        store.passwordCost() == PasswordCost::Interactive ? decoyInteractive : decoyMinimal;
    bool known = a.userId && !a.storedHash.empty();
    // The order matters: with known placed first, && would skip the hashing for an unknown name
    // and the reply would come back sooner.
    bool ok = verifyPassword(known ? a.storedHash : decoy, a.password) && known;
    // Only a password change sets newPassword. Its hash is made here so that finishChangePassword
    // does not hash while its write is open.
    if (ok && !a.newPassword.empty()) a.newHash = hashPassword(a.newPassword, store.passwordCost());
    return ok;
}

Reply finishLogin(Store &store, const PasswordAttempt &a, bool ok) {
    // A failure keeps its reserved row: it counts for the next fifteen minutes.
    if (!ok) return errorReply(401, "Nom d'utilisateur ou mot de passe incorrect.");
    auto db = store.db();
    std::int64_t now = store.now();
    // Reached only with the right password, so a stranger does not learn that an account is
    // disabled. Just this attempt's row is withdrawn; earlier failures keep counting.
    if (!a.active) {
        StoreWrite tx(store, *db);
        db->prepare("DELETE FROM login_failures WHERE rowid = ?").with(a.reserved).run();
        tx.commit();
        return errorReply(403, "Ce compte est désactivé. Contactez votre administrateur.");
    }

    // The database receives only the hash. The token itself leaves once, in the reply below, and
    // cannot be read back later.
    std::string token = newToken();
    std::string th = tokenHash(token);
    {
        // Clearing the failures, recording the address and adding the token form one write, so a
        // sign-in takes effect whole or not at all.
        StoreWrite tx(store, *db);
        clearFailures(*db, a);
        // This address is now the user's own for a while: strangers' failures stay apart.
        db->prepare("INSERT INTO login_successes(user_id, address, at) VALUES (?, ?, ?) "
                    "ON CONFLICT(user_id, address) DO UPDATE SET at = excluded.at")
            .with(*a.userId, a.address, now)
            .run();
        db->prepare("DELETE FROM login_successes WHERE user_id = ? AND at <= ?")
            .with(*a.userId, now - kKnownAddressAge)
            .run();
        // Tokens past their lifetime or idle limit can never sign again.
        db->prepare("DELETE FROM tokens WHERE created_at < ? OR last_used_at < ?")
            .with(now - kTokenLifetime, now - kTokenIdleLimit)
            .run();
        auto &ins = db->prepare("INSERT INTO tokens(user_id, token_hash, created_at, last_used_at) "
                                "VALUES (?, ?, ?, ?)");
        ins.bind(1, *a.userId)
            .bindBlob(2, th.data(), static_cast<int>(th.size()))
            .bind(3, now)
            .bind(4, now);
        ins.run();
        tx.commit();
    }
    Shapes shapes(*db);
    JsonOut j;
    j.beginObject();
    j.field("message", "Connexion réussie.");
    j.field("token", token);
    j.key("user").raw(shapes.user(*a.userId));
    j.endObject();
    return jsonReply(200, j.take());
}

Reply logout(Store &store, const Caller &caller) {
    auto db = store.db();
    StoreWrite tx(store, *db);
    // The row is kept but marked revoked, which the query in authenticateOn excludes. Other
    // sessions of the same user go on.
    db->prepare("UPDATE tokens SET revoked = 1 WHERE id = ?").with(caller.tokenId).run();
    tx.commit();
    return messageReply(200, "Déconnexion réussie.");
}

Reply currentUser(Store &store, const Caller &caller) {
    auto db = store.db();
    Shapes shapes(*db);
    return jsonReply(200, shapes.user(caller.userId));
}

// Changing a password spends the same attempt budgets as signing in, so an open session cannot be
// used to guess the current password without limit. The attempt then goes to checkAttempt and
// finishChangePassword.
std::variant<Reply, PasswordAttempt> beginChangePassword(Store &store, const Caller &caller,
                                                         const Fields &fields,
                                                         const std::string &address) {
    Errors errors;
    Validator v(fields, errors);
    auto current = v.secret("current_password", kMaxPasswordLength);
    auto fresh = v.secret("new_password", kMaxPasswordLength);
    // The application names the field with a space; the underscore form is accepted too.
    const char *confirmName = fields.get("new_password confirmation") ? "new_password confirmation"
                                                                      : "new_password_confirmation";
    auto confirm = v.secret(confirmName, kMaxPasswordLength);
    // Each comparison runs only if the fields it needs were read, so a missing field is not
    // reported a second time as a mismatch.
    if (fresh && fresh->size() < kMinPasswordLength)
        errors.add("new_password", "Le nouveau mot de passe doit contenir au moins 6 caractères.");
    if (fresh && confirm && *fresh != *confirm)
        errors.add("new_password", "La confirmation du nouveau mot de passe ne correspond pas.");
    if (current && fresh && *current == *fresh)
        errors.add("new_password", "Le nouveau mot de passe doit être différent de l'actuel.");
    if (!errors.empty()) return jsonReply(422, errors.toJson());

    auto db = store.db();
    PasswordAttempt a;
    a.username = caller.username;
    a.address = address;
    a.password = *current;
    a.newPassword = *fresh;
    a.userId = caller.userId;
    auto reservation = reserveAttempt(store, *db, a.username, address);
    if (reservation.refusal) return messageReply(403, reservation.refusal);
    a.reserved = reservation.id;
    auto &st = db->prepare("SELECT password_hash FROM users WHERE id = ?");
    st.with(caller.userId);
    // If the user's row is gone the hash stays empty, and checkAttempt treats that as a wrong
    // password.
    if (st.step()) a.storedHash = st.text(0);
    st.reset();
    return a;
}

// Expects ok and a to come from checkAttempt: newHash is filled only when the current password was
// right, and it is stored here as it is.
Reply finishChangePassword(Store &store, const Caller &caller, const PasswordAttempt &a, bool ok) {
    if (!ok) return messageReply(403, "Le mot de passe actuel est incorrect.");
    auto db = store.db();
    StoreWrite tx(store, *db);
    clearFailures(*db, a);
    db->prepare("UPDATE users SET password_hash = ? WHERE id = ?")
        .with(a.newHash, caller.userId)
        .run();
    logUserAction(*db, caller.username, caller.userId, store.now(), "mot_de_passe_modifie");
    // Other sessions end; the one in use stays so that its sign-out still works.
    db->prepare("UPDATE tokens SET revoked = 1 WHERE user_id = ? AND id <> ?")
        .with(caller.userId, caller.tokenId)
        .run();
    tx.commit();
    return messageReply(200, "Mot de passe modifié avec succès.");
}

// Trims the caller's string in place, so the caller must hash that same string afterwards. For
// instance "  abcdef " passes and becomes "abcdef", while "  abcde  " is refused with 5 characters
// left. An empty result means no fault.
std::string passwordFault(std::string &password) {
    // As the password change reads it: whatever the blanks around it, sign-in trims them.
    if (!validUtf8(password)) return "the password is not valid UTF-8";
    password = trimmed(password);
    if (password.size() < kMinPasswordLength)
        return "the password must have at least 6 characters besides the blanks around it";
    if (password.size() > kMaxPasswordLength)
        return "the password must have at most " + std::to_string(kMaxPasswordLength) +
               " characters";
    return {};
}

// Compares folded and trimmed forms in code, row by row, so "Guichet1 " collides with "guichet1".
// The answer holds only as long as no other write comes in between, which is why addUser asks
// within its own write.
bool userNameTaken(Db &db, const std::string &username) {
    auto key = caseFolded(trimmed(username));
    auto &st = db.prepare("SELECT username FROM users");
    bool taken = false;
    while (!taken && st.step())
        taken = caseFolded(trimmed(st.text(0))) == key;
    st.reset();
    return taken;
}

std::string addUser(Store &store, const NewUser &given, const std::string &givenPassword) {
    // The table below holds references into this copy, so any change a check makes to a value is
    // what gets inserted, and the caller's struct is left alone.
    NewUser user = given;
    struct Text {
        const char *option;
        std::string &value;
        size_t maxLength;
        bool required;
        bool telephone;
    } texts[] = {{"--username", user.username, kUserNameLength, true, false},
                 {"--name", user.name, 255, false, false},
                 {"--email", user.email, 255, false, false},
                 {"--telephone", user.telephone, kTelephoneLength, false, true},
                 {"--job-title", user.jobTitle, 255, false, false}};
    for (auto &t : texts) {
        auto fault = t.telephone ? checkTelephone(t.value, t.required)
                                 : checkText(t.value, t.maxLength, t.required);
        if (fault != TextFault::None)
            return std::string(t.option) + " " + describeTextFault(fault, t.maxLength);
    }
    std::string password = givenPassword;
    if (auto fault = passwordFault(password); !fault.empty()) return fault;
    if (user.role != "admin" && user.role != "manager" && user.role != "agent")
        return "role must be admin, manager or agent";
    if (user.service != "colis" && user.service != "voyage" && user.service != "tous")
        return "service must be colis, voyage or tous";
    // Hashing is slow by design, so it is done before the write is opened.
    std::string hash = hashPassword(password, store.passwordCost());
    auto db = store.db();
    StoreWrite tx(store, *db);
    auto &a = db->prepare("SELECT 1 FROM agences WHERE id = ?");
    a.with(user.agenceId);
    bool agencyExists = a.step();
    a.reset();
    if (!agencyExists) return "no agency with id " + std::to_string(user.agenceId);
    if (userNameTaken(*db, user.username))
        return "user " + user.username + " already exists (user names ignore case)";
    // Optional fields left empty are stored as NULL, not as empty text.
    auto opt = [](const std::string &s) {
        return s.empty() ? std::optional<std::string>() : std::optional(s);
    };
    db->prepare("INSERT INTO users(username, password_hash, email, telephone, name, role, service, "
                "job_title, "
                "agence_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .with(user.username, hash, opt(user.email), opt(user.telephone), opt(user.name), user.role,
              user.service, opt(user.jobTitle), user.agenceId)
        .run();
    tx.commit();
    return {};
}

std::string setPassword(Store &store, const std::string &givenName,
                        const std::string &givenPassword) {
    std::string username = trimmed(givenName);
    std::string password = givenPassword;
    if (auto fault = passwordFault(password); !fault.empty()) return fault;
    std::string hash = hashPassword(password, store.passwordCost());
    auto db = store.db();
    StoreWrite tx(store, *db);
    db->prepare("UPDATE users SET password_hash = ? WHERE username = ?").with(hash, username).run();
    // Must directly follow the UPDATE, as changes() reports on the latest statement. The name is
    // matched exactly after trimming, not folded as in userNameTaken.
    if (db->changes() == 0) return "no user named " + username;
    // A new password ends every open session of the user.
    db->prepare(
          "UPDATE tokens SET revoked = 1 WHERE user_id = (SELECT id FROM users WHERE username = ?)")
        .with(username)
        .run();
    tx.commit();
    return {};
}

// Tokens are not revoked here: while is_active is 0, authenticateOn's query finds no caller for
// them. The journal line is part of the same write as the change.
std::string setUserActive(Store &store, const std::string &givenName, bool active) {
    const std::string username = trimmed(givenName);
    auto db = store.db();
    StoreWrite tx(store, *db);
    // The access counter moves with the row: every server drops the user's callers.
    db->prepare("UPDATE users SET is_active = ? WHERE username = ?").with(active ? 1 : 0, username).run();
    if (db->changes() == 0) return "no user named " + username;
    logUserAction(*db, username, std::nullopt, store.now(),
                  active ? "utilisateur_reactive" : "utilisateur_desactive");
    tx.commit();
    return {};
}

std::vector<UserLine> listUsers(Store &store) {
    auto db = store.db();
    ReadTx tx(*db);
    // A missing name comes back as empty text through COALESCE, so each column read as text below
    // has a value to show.
    auto &st = db->prepare("SELECT u.username, COALESCE(u.name, ''), u.role, u.service, a.name, "
                           "u.is_active FROM users u JOIN agences a ON a.id = u.agence_id "
                           "ORDER BY a.name, u.username");
    std::vector<UserLine> out;
    while (st.step())
        out.push_back({st.text(0), st.text(1), st.text(2), st.text(3), st.text(4), st.i64(5) != 0});
    st.reset();
    return out;
}

} // namespace ovra::server
