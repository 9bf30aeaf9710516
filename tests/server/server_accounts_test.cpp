// Sign-in, tokens, the current user and the password change over HTTP.
#include "server_fixture.hpp"

#include <barrier>

#include "security.hpp"

using namespace ovra::server;
using namespace ovra::server::testing;

namespace {

// Exercises a running server through its sign-in, sign-out, current-user and password-change
// endpoints, and checks some outcomes directly in the database. The tests get bearer tokens from
// the fixture's sign-in and present them to /api/user to learn whether a session still holds. They
// move the shared clock `now` forward by hand, so locks and token lifetimes run out without
// waiting. The two request helpers cover what the fixture's client does not: signing in from
// another address, and a change of password in which only the current one varies. Rows are altered
// either through the server's own store or through a second connection that stands for another
// process.
class AccountsTest : public ServerTest {
protected:
    // A sign-in sent from another loopback address than the fixture's client.
    int loginFrom(const std::string &address, const std::string &username,
                  const std::string &password) {
        RawConnection c(server->port(), address);
        EXPECT_TRUE(c.connected());
        // The values go into the form body unescaped, so callers must pass names and passwords
        // free of characters such as &, + or %, which form encoding would read differently.
        std::string body = "username=" + username + "&password=" + password;
        // The request is written by hand, so Content-Length has to match the body exactly: for a1
        // and secret1 the body is username=a1&password=secret1, 28 bytes. Connection: close asks
        // the server to hang up after its answer, which lets readAll see the end of the response.
        c.send("POST /api/login HTTP/1.1\r\nHost: t\r\nContent-Type: "
               "application/x-www-form-urlencoded\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        return statusOf(c.readAll(10000));
    }
    // Gives the first column of the first row. Whether a row came back is not checked, so the
    // query must be one that yields a row whatever the table holds, as COUNT(*) does.
    std::int64_t count(const std::string &sql) {
        auto db = store->db();
        auto &st = db->prepare(sql);
        st.step();
        auto v = st.i64(0);
        // The statement is only borrowed by reference from the connection, so it is reset after
        // its value has been copied out and is not left in the middle of a read.
        st.reset();
        return v;
    }
    // Sends a new password that is valid and correctly confirmed, so that only `current` can cause
    // a refusal. The HTTP status comes back through the out parameter because the return value
    // carries the body.
    json changePassword(const std::string &tok, const std::string &current, int &status) {
        auto r = postForm("/api/user/change-password", tok,
                          {{"current_password", current},
                           {"new_password", "nouveau1"},
                           {"new_password confirmation", "nouveau1"}});
        status = r.status;
        return r.body;
    }
};

TEST_F(AccountsTest, SignInReturnsTokenAndTheFullUser) {
    auto r = postForm("/api/login", "", {{"username", "a1"}, {"password", "secret1"}});
    ASSERT_EQ(r.status, 200) << r.raw;
    std::string tok = r.body["token"];
    // 64 characters drawn only from lower-case hexadecimal digits stand for 32 bytes.
    EXPECT_EQ(tok.size(), 64u);
    EXPECT_EQ(tok.find_first_not_of("0123456789abcdef"), std::string::npos);

    const json &u = r.body["user"];
    // The whole key list is compared, so a field added to the answer by mistake fails the test
    // just as a missing one does. The same goes for the agency and the company below.
    EXPECT_EQ(keysOf(u),
              (std::vector<std::string>{"id", "username", "email", "telephone", "name", "role",
                                        "service", "job_title", "fcmtoken", "agence",
                                        "fuseau_horaire"}));
    EXPECT_EQ(u["fuseau_horaire"], "Africa/Abidjan");
    EXPECT_EQ(keysOf(u["agence"]),
              (std::vector<std::string>{"id", "societe_id", "name", "city", "address", "telephone",
                                        "societe", "citie"}));
    EXPECT_EQ(keysOf(u["agence"]["societe"]),
              (std::vector<std::string>{"id", "name", "description", "address", "telephone",
                                        "email", "logo", "cachet", "note_colis", "note_voyageur",
                                        "is_activated"}));
    // The JSON type is checked apart from the value: an id sent as the text "1" would fail here.
    // In the same way is_activated has to stay an integer and not become true or false.
    EXPECT_TRUE(u["id"].is_number_integer());
    EXPECT_EQ(u["username"], "a1");
    EXPECT_EQ(u["name"], "Agent Un");
    EXPECT_EQ(u["role"], "agent");
    EXPECT_EQ(u["service"], "tous");
    EXPECT_TRUE(u["fcmtoken"].is_null());
    const json &a = u["agence"];
    EXPECT_EQ(a["id"], ids.agenceA1);
    EXPECT_EQ(a["societe_id"], ids.societeA);
    EXPECT_EQ(a["name"], "A1");
    EXPECT_EQ(a["city"], "X");
    EXPECT_EQ(a["telephone"], "+225 01");
    EXPECT_EQ(a["citie"], (json{{"id", ids.cityX}, {"name", "X"}}));
    EXPECT_EQ(a["societe"]["id"], ids.societeA);
    EXPECT_EQ(a["societe"]["name"], "Alpha Transport");
    EXPECT_EQ(a["societe"]["logo"], "/storage/logos/alpha.png");
    EXPECT_EQ(a["societe"]["note_colis"], "Note A");
    EXPECT_TRUE(a["societe"]["is_activated"].is_number_integer());

    // The same user comes back from /api/user with the token.
    auto me = get("/api/user", tok);
    ASSERT_EQ(me.status, 200);
    // `u` refers into r.body, so `r` has to stay alive and unchanged up to this comparison.
    EXPECT_EQ(me.body, u);
}

TEST_F(AccountsTest, SecretsAreStoredOnlyAsHashes) {
    std::string tok = token("a1");
    auto db = store->db();
    auto &st = db->prepare(
        "SELECT k.token_hash, u.password_hash FROM tokens k JOIN users u ON u.id = k.user_id");
    // The query has no filter on the user: this test signs in once, so the first row is that
    // session's.
    ASSERT_TRUE(st.step());
    // The stored value must equal the hash of the token the client received and, on the next line,
    // differ from the token itself.
    EXPECT_EQ(st.blob(0), tokenHash(tok));
    EXPECT_NE(st.blob(0), tok);
    // rfind with position 0 can match only at the very start, which makes this a test of the
    // prefix: the stored text must begin with the Argon2id marker.
    EXPECT_EQ(st.text(1).rfind("$argon2id$", 0), 0u);
    st.reset();
}

TEST_F(AccountsTest, SignInRefusals) {
    struct Case {
        const char *name;
        httplib::Params form;
        int status;
        // Names the field expected first among the errors. It is null for the 401 cases, whose
        // branch never reads it.
        const char *errorField; // 422 only
    } cases[] = {
        {"wrong password", {{"username", "a1"}, {"password", "wrong!!"}}, 401, nullptr},
        {"unknown user", {{"username", "nobody"}, {"password", "secret1"}}, 401, nullptr},
        {"no password set", {{"username", "a1"}, {"password", ""}}, 422, "password"},
        {"missing user name", {{"password", "secret1"}}, 422, "username"},
        {"blank user name first", {{"username", "  "}, {"password", ""}}, 422, "username"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = postForm("/api/login", "", c.form);
        EXPECT_EQ(r.status, c.status) << r.raw;
        // The two kinds of refusal have different bodies: a failed sign-in carries one text under
        // "error" and must not contain a token, while an incomplete form carries an "errors"
        // object that maps each field to a list of texts.
        if (c.status == 401) {
            ASSERT_TRUE(r.body["error"].is_string());
            EXPECT_FALSE(r.body.contains("token"));
        } else {
            ASSERT_TRUE(r.body["errors"].is_object());
            // Looks at the first key and not merely at its presence. In the last case both the
            // name and the password are blank, and the name has to be the one reported first.
            EXPECT_EQ(r.body["errors"].begin().key(), c.errorField);
            EXPECT_TRUE(r.body["errors"][c.errorField][0].is_string());
        }
    }
}

TEST_F(AccountsTest, DeactivatedUserOrCompanyIsRefusedAndLosesItsTokens) {
    struct Case {
        const char *name;
        const char *sql;
    } cases[] = {
        {"user", "UPDATE users SET is_active = 0 WHERE username = 'a1'"},
        {"company", "UPDATE societes SET is_activated = 0 WHERE name = 'Alpha Transport'"},
    };
    // Each round signs in while the account is still active, then switches off the user or the
    // company. The password sent afterwards is the right one, so the 403 comes from the
    // deactivation, and the token issued before it must stop working too.
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string tok = token("a1");
        {
            auto db = store->db();
            db->exec(c.sql);
        }
        auto r = postForm("/api/login", "", {{"username", "a1"}, {"password", "secret1"}});
        EXPECT_EQ(r.status, 403);
        EXPECT_TRUE(r.body["error"].is_string());
        EXPECT_EQ(get("/api/user", tok).status, 401);
        auto db = store->db();
        // Both flags are set back whichever one the case changed, so the next round can sign in
        // again.
        db->exec("UPDATE users SET is_active = 1; UPDATE societes SET is_activated = 1");
    }
    // A user of the other company is untouched by either.
    EXPECT_EQ(get("/api/user", token("b1")).status, 200);
}

TEST_F(AccountsTest, RepeatedFailuresLockTheNameForFifteenMinutes) {
    // The five wrong passwords are each answered as an ordinary failure; it is the sixth attempt,
    // made with the right password, that meets the lock.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(postForm("/api/login", "",
                           {{"username", "a1"}, {"password", "bad-" + std::to_string(i)}})
                      .status,
                  401);
    auto locked = postForm("/api/login", "", {{"username", "a1"}, {"password", "secret1"}});
    EXPECT_EQ(locked.status, 403);
    // A deactivated account is answered with 403 as well, so the wording is what shows that this
    // refusal is the temporary lock.
    EXPECT_NE(locked.body["error"].get<std::string>().find("patienter"), std::string::npos);
    // Other names are not affected.
    EXPECT_EQ(postForm("/api/login", "", {{"username", "a2"}, {"password", "secret1"}}).status,
              200);

    // Minute 14 is still inside the lock and minute 16 is past it. The attempt refused at minute
    // 14 must not start the fifteen minutes again, otherwise the sign-in at minute 16 would fail.
    now += 14 * 60;
    EXPECT_EQ(postForm("/api/login", "", {{"username", "a1"}, {"password", "secret1"}}).status,
              403);
    now += 2 * 60;
    EXPECT_EQ(postForm("/api/login", "", {{"username", "a1"}, {"password", "secret1"}}).status,
              200);
}

TEST_F(AccountsTest, TokensAreRefusedWhenAbsentUnknownRevokedIdleOrOld) {
    std::string revoked = token("a1");
    ASSERT_EQ(postForm("/api/logout", revoked, {}).status, 200);

    // `idle` and `old` are issued at the same moment and differ only in use: `old` is presented on
    // day 29, `idle` not before the final check on day 31.
    std::string idle = token("a1");
    std::string old = token("a1");
    now += 10 * 24 * 3600;
    // Issued on day 10, so on day 31 it is 21 days old and was last used 2 days before: inside
    // both limits, which makes it the one token that still passes.
    std::string kept = token("a1");
    now += 19 * 24 * 3600;
    ASSERT_EQ(get("/api/user", old).status, 200);  // use renews it, but only
    ASSERT_EQ(get("/api/user", kept).status, 200); // up to 30 days after sign-in
    now += 2 * 24 * 3600; // idle is now 31 days unused, old 31 days signed in

    struct Case {
        const char *name;
        httplib::Headers headers;
        int status;
    } cases[] = {
        {"no header", {}, 401},
        {"empty bearer", {{"Authorization", "Bearer "}}, 401},
        {"unknown token", {{"Authorization", "Bearer " + std::string(64, 'a')}}, 401},
        {"not bearer", {{"Authorization", "Basic " + kept}}, 401},
        {"revoked by sign-out", {{"Authorization", "Bearer " + revoked}}, 401},
        {"unused for 31 days", {{"Authorization", "Bearer " + idle}}, 401},
        {"signed in 31 days ago, used 2 days ago", {{"Authorization", "Bearer " + old}}, 401},
        {"used within 30 days", {{"Authorization", "Bearer " + kept}}, 200},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The headers are passed exactly as the case gives them, so a missing header or another
        // scheme can be tried. The "not bearer" case carries the valid token `kept`, so only the
        // scheme can be the reason for its refusal.
        auto r = send("GET", "/api/user", c.headers, "", "");
        EXPECT_EQ(r.status, c.status);
        if (c.status == 401) {
            EXPECT_TRUE(r.body["message"].is_string());
        }
    }
}

// Signed-in callers are kept in memory between requests; a change made to the
// database by another process (here: another connection) must still be seen
// by the very next request.
TEST_F(AccountsTest, AccessChangesMadeElsewhereApplyAtOnce) {
    std::string tok = token("a1");
    Db other(dbPath());
    struct Step {
        const char *name;
        const char *sql;
        int status;
    } steps[] = {
        {"in use", "", 200},
        {"user switched off", "UPDATE users SET is_active = 0 WHERE username = 'a1'", 401},
        {"user switched on", "UPDATE users SET is_active = 1 WHERE username = 'a1'", 200},
        {"company switched off", "UPDATE societes SET is_activated = 0", 401},
        {"company switched on", "UPDATE societes SET is_activated = 1", 200},
        {"token revoked", "UPDATE tokens SET revoked = 1", 401},
    };
    for (auto &step : steps) {
        SCOPED_TRACE(step.name);
        // An empty text means the step has no statement to run.
        if (*step.sql) other.exec(step.sql);
        EXPECT_EQ(get("/api/user", tok).status, step.status);
        EXPECT_EQ(get("/api/user", tok).status, step.status); // and again, from memory
    }

    // Moved to another agency: the next parcel list is that agency's.
    std::string moved = token("a1");
    registerParcel(moved);
    // Seeing the parcel here first is what gives the empty list after the move its meaning: the
    // parcel exists, but belongs to the agency the user has left.
    ASSERT_EQ(get("/api/colis/agence", moved).body["colis"].size(), 1u);
    other.prepare("UPDATE users SET agence_id = ? WHERE username = 'a1'").with(ids.agenceA3).run();
    EXPECT_EQ(get("/api/user", moved).body["agence"]["id"], ids.agenceA3);
    EXPECT_EQ(get("/api/colis/agence", moved).body["colis"].size(), 0u);
}

// A sale runs as a write job that a refusal rolls back; the token's last use
// must still be recorded, or a clerk whose sales were refused would be signed
// out as idle.
TEST_F(AccountsTest, RefusedWriteStillRecordsTheTokensUse) {
    std::string tok = token("a1");
    // Without this step the time of last use could equal the time of sign-in, and the check below
    // would pass even if the refused sale had recorded nothing.
    now += 2 * 3600;
    ASSERT_EQ(postForm("/api/tickets", tok, {}).status, 422);
    // A separate connection sees only committed data, so the new time must have outlived the
    // rollback of the sale.
    Db db(dbPath());
    auto &st = db.prepare("SELECT last_used_at FROM tokens");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.i64(0), now.load());
    st.reset();
}

TEST_F(AccountsTest, EveryApiCallNeedsAToken) {
    std::string s = std::to_string(ids.societeA);
    struct Case {
        const char *method;
        std::string path;
    } cases[] = {
        {"POST", "/api/logout"},
        {"GET", "/api/user"},
        {"POST", "/api/user/change-password"},
        {"GET", "/api/colis/agence"},
        {"POST", "/api/colis"},
        {"PUT", "/api/colis/1/update"},
        {"POST", "/api/colis/send"},
        {"GET", "/api/clients/societe/" + s},
        {"PUT", "/api/clients/1/update"},
        {"GET", "/api/agences/societe/" + s},
        {"GET", "/api/buses/societe/" + s},
        {"GET", "/api/routes/societe/" + s},
        {"GET", "/api/trips/" + s},
        {"POST", "/api/trips/available-seats"},
        {"GET", "/api/tickets/" + s},
        {"POST", "/api/tickets"},
        {"POST", "/api/tickets/1/report"},
        {"GET", "/api/caisse"},
        {"POST", "/api/caisse/ouvrir"},
        {"GET", "/api/caisses/1"},
        {"POST", "/api/caisses/1/fermer"},
        {"GET", "/api/caisses/agence"},
        {"POST", "/api/colis/1/impressions"},
        {"POST", "/api/tickets/1/impressions"},
        {"GET", "/api/journal"},
    };
    // This test creates no parcel, ticket or cash session with id 1, and the body is an empty JSON
    // object. A 401 on each route therefore shows that the token is asked for before the id or the
    // content is judged.
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        auto r = send(c.method, c.path, {{"Accept", "application/json"}}, "{}", "application/json");
        EXPECT_EQ(r.status, 401);
    }
}

TEST_F(AccountsTest, PasswordChangeRefusals) {
    std::string tok = token("a1");
    struct Case {
        const char *name;
        httplib::Params form;
        int status;
        // Null marks the wrong current password, which is answered with 403 and a message instead
        // of field errors. Two passwords that differ are reported under new_password, whereas an
        // absent confirmation is reported under its own name, spelt with underscores.
        const char *field;
    } cases[] = {
        {"missing current",
         {{"new_password", "nouveau1"}, {"new_password confirmation", "nouveau1"}},
         422,
         "current_password"},
        {"too short",
         {{"current_password", "secret1"},
          {"new_password", "abc"},
          {"new_password confirmation", "abc"}},
         422,
         "new_password"},
        {"confirmation differs",
         {{"current_password", "secret1"},
          {"new_password", "nouveau1"},
          {"new_password confirmation", "nouveau2"}},
         422,
         "new_password"},
        {"missing confirmation",
         {{"current_password", "secret1"}, {"new_password", "nouveau1"}},
         422,
         "new_password_confirmation"},
        {"wrong current",
         {{"current_password", "secret9"},
          {"new_password", "nouveau1"},
          {"new_password confirmation", "nouveau1"}},
         403,
         nullptr},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = postForm("/api/user/change-password", tok, c.form);
        EXPECT_EQ(r.status, c.status) << r.raw;
        if (c.field) {
            EXPECT_EQ(r.body["errors"].begin().key(), c.field);
        } else {
            EXPECT_TRUE(r.body["message"].is_string());
        }
    }
    // Nothing changed.
    EXPECT_EQ(postForm("/api/login", "", {{"username", "a1"}, {"password", "secret1"}}).status,
              200);
}

TEST_F(AccountsTest, PasswordChangeKeepsTheCurrentSessionOnly) {
    // The confirmation is accepted under both spellings, with a blank or with an underscore, and
    // each goes through the complete cycle.
    for (const char *confirmField : {"new_password confirmation", "new_password_confirmation"}) {
        SCOPED_TRACE(confirmField);
        // Three sessions tell the effects apart: `other` belongs to the same user and must end,
        // `otherUser` belongs to someone else and must go on, and `current` makes the change and
        // must survive it.
        std::string other = token("a1");
        std::string current = token("a1");
        std::string otherUser = token("a2");
        auto r = postForm("/api/user/change-password", current,
                          {{"current_password", "secret1"},
                           {"new_password", "nouveau1"},
                           {confirmField, "nouveau1"}});
        ASSERT_EQ(r.status, 200) << r.raw;
        EXPECT_TRUE(r.body["message"].is_string());

        EXPECT_EQ(get("/api/user", other).status, 401);
        EXPECT_EQ(get("/api/user", otherUser).status, 200);
        EXPECT_EQ(get("/api/user", current).status, 200);
        EXPECT_EQ(postForm("/api/login", "", {{"username", "a1"}, {"password", "secret1"}}).status,
                  401);
        EXPECT_EQ(postForm("/api/logout", current, {}).status, 200);
        EXPECT_EQ(get("/api/user", current).status, 401);

        // Back to the fixture password for the next round.
        std::string again = token("a1", "nouveau1");
        ASSERT_EQ(postForm("/api/user/change-password", again,
                           {{"current_password", "nouveau1"},
                            {"new_password", "secret1"},
                            {confirmField, "secret1"}})
                      .status,
                  200);
    }
}

TEST_F(AccountsTest, AttemptsArrivingTogetherAreCheckedAtMostFiveTimes) {
    constexpr int n = 40;
    std::vector<int> statuses(n, 0);
    // Holds back the requests until all 40 threads are ready. The count must equal the number of
    // threads, otherwise they would wait for ever.
    std::barrier start(n);
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // `i` is captured by value because the loop goes on changing it. Each thread writes only
        // its own element of a vector sized beforehand, so the results need no lock.
        threads.emplace_back([&, i] {
            auto c = client();
            auto body = httplib::detail::params_to_query_str(
                {{"username", "a1"}, {"password", "bad-" + std::to_string(i)}});
            start.arrive_and_wait();
            auto r = c->Post("/api/login", body, "application/x-www-form-urlencoded");
            // A request that got no answer is stored as -1, which fits neither expected count and
            // so fails the test.
            statuses[i] = r ? r->status : -1;
        });
    }
    for (auto &t : threads)
        t.join();
    // Exactly five attempts may have their password checked, however many are in flight. Were
    // failures counted only after the check, many of the 40 could pass before the first was
    // recorded; the other 35 must meet the lock.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 401), 5)
        << ::testing::PrintToString(statuses);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 403), n - 5);
    // The right password, next in line, waits like the others.
    auto right = postForm("/api/login", "", {{"username", "a1"}, {"password", "secret1"}});
    EXPECT_EQ(right.status, 403);
    EXPECT_NE(right.body["error"].get<std::string>().find("patienter"), std::string::npos);
}

TEST_F(AccountsTest, ALockHoldsOnlyForTheAddressTheFailuresCameFrom) {
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(loginFrom("127.0.0.2", "a1", "wrong" + std::to_string(i)), 401);
    // The right password is refused from the address that used up its five attempts, while the
    // sign-ins below for the same name succeed from two other addresses.
    EXPECT_EQ(loginFrom("127.0.0.2", "a1", "secret1"), 403);
    // The clerk at the counter still signs in, and failing there counts apart.
    EXPECT_EQ(postForm("/api/login", "", {{"username", "a1"}, {"password", "bad"}}).status, 401);
    EXPECT_EQ(postForm("/api/login", "", {{"username", "a1"}, {"password", "secret1"}}).status,
              200);
    EXPECT_EQ(loginFrom("127.0.0.3", "a1", "secret1"), 200);
    // Signing in successfully elsewhere must not lift the lock on the first address.
    EXPECT_EQ(loginFrom("127.0.0.2", "a1", "secret1"), 403);
}

TEST_F(AccountsTest, WrongCurrentPasswordsOnAChangeCountAsFailedSignIns) {
    std::string tok = token("a1");
    int status = 0;
    for (int i = 0; i < 5; ++i) {
        auto body = changePassword(tok, "wrong" + std::to_string(i), status);
        // The answer is 403 and not 401: the session itself remains valid, only the password given
        // with it is wrong.
        EXPECT_EQ(status, 403);
        EXPECT_EQ(body["message"], "Le mot de passe actuel est incorrect.");
    }
    auto locked = changePassword(tok, "secret1", status);
    EXPECT_EQ(status, 403);
    EXPECT_NE(locked["message"].get<std::string>().find("patienter"), std::string::npos);
    // The sign-in form is locked as well, so a stolen session cannot be used to gain extra guesses
    // at the password: both ways draw on one count.
    EXPECT_EQ(postForm("/api/login", "", {{"username", "a1"}, {"password", "secret1"}}).status,
              403);
    // 16 minutes is past the fifteen-minute lock, and the token used before it still serves for
    // the change.
    now += 16 * 60;
    changePassword(tok, "secret1", status);
    EXPECT_EQ(status, 200);
}

TEST_F(AccountsTest, TokensPastTheirLifetimeArePurgedAtTheNextSignIn) {
    token("a1");
    token("a2");
    now += 10 * 24 * 3600;
    std::string recent = token("a2");
    now += 21 * 24 * 3600;
    // On day 31 the first two tokens are past their lifetime but their rows are still there, since
    // no sign-in has taken place since day 10.
    EXPECT_EQ(count("SELECT COUNT(*) FROM tokens"), 3);
    std::string fresh = token("a1");
    // The sign-in removes the two tokens of day 0 and adds its own: 3 - 2 + 1 = 2. One of those
    // removed belonged to a2, so the purge is not limited to the user who signs in.
    EXPECT_EQ(count("SELECT COUNT(*) FROM tokens"), 2);
    EXPECT_EQ(get("/api/user", recent).status, 200);
    EXPECT_EQ(get("/api/user", fresh).status, 200);
}

} // namespace
