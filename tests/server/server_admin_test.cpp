// The administration commands' rules: users added, passwords set and
// companies imported follow what the API accepts.
#include "server_fixture.hpp"

#include <algorithm>

#include "accounts.hpp"
#include "import.hpp"

using namespace ovra::server;
using namespace ovra::server::testing;

namespace {

// Checks that accounts and companies created outside the HTTP API obey the same rules as those
// that use it. Adding users, setting passwords and importing companies are called directly on the
// store that the fixture's server is using, while disabling, enabling and listing run as commands
// on the database path. Signing in over HTTP then shows whether the server accepts the outcome.
// The helpers supply valid data which the cases spoil in one place, so that a refusal can be
// traced to that change.
class AdminTest : public ServerTest {
protected:
    // The members are filled by position, so this line depends on their order in NewUser. The
    // optional texts are left empty and cannot cause a refusal themselves.
    NewUser user(const std::string &username) const {
        return NewUser{username, ids.agenceA1, "agent", "tous", "", "", "", ""};
    }
    // The user refers to his agency by its name, C1, which must match the one listed above him for
    // the document to be valid.
    json company(const std::string &name) const {
        return {
            {"company", {{"name", name}}},
            {"agencies", {{{"name", "C1"}, {"city", "Abidjan"}}}},
            {"users",
             {{{"username", "c.user"}, {"role", "agent"}, {"service", "tous"}, {"agency", "C1"}}}}};
    }
    // The import's error text; empty when it went through.
    std::string importError(const json &doc) {
        // Only std::runtime_error is turned into text. The JSON library's own exceptions do not
        // derive from it, so a wrongly typed value that the import did not report itself would
        // escape and fail the test.
        try {
            importCompany(*store, doc);
            return {};
        } catch (const std::runtime_error &e) {
            return e.what();
        }
    }
};

// Disabled from the command line while the server runs: his open session ends at once
// and signing in is refused; enabled again, he signs in. The list shows both states.
TEST_F(AdminTest, ADisabledUserIsOutAtOnce) {
    using ovra::testsupport::runCommand;
    const std::string a1 = token("a1");
    ASSERT_EQ(get("/api/user", a1).status, 200);
    // The name is given with blanks around it to show that the command trims it before looking for
    // the user.
    auto disabled = runCommand({"user", "disable", "--db", dbPath(), "--username", " a1 "});
    ASSERT_EQ(disabled.code, 0) << disabled.err;
    EXPECT_EQ(get("/api/user", a1).status, 401);
    auto refused = postForm("/api/login", "", {{"username", "a1"}, {"password", "secret1"}});
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body["error"], "Ce compte est désactivé. Contactez votre administrateur.");

    auto listed = runCommand({"user", "list", "--db", dbPath()});
    ASSERT_EQ(listed.code, 0) << listed.err;
    EXPECT_NE(listed.out.find("\"a1\"\t"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("\tdésactivé\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("\"b1\"\t"), std::string::npos) << listed.out;
    // The list holds one line per user and no heading, so its line breaks must equal the number of
    // rows.
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), count("users"));

    ASSERT_EQ(runCommand({"user", "enable", "--db", dbPath(), "--username", "a1"}).code, 0);
    EXPECT_EQ(get("/api/user", token("a1")).status, 200);
    auto ghost = runCommand({"user", "disable", "--db", dbPath(), "--username", "ghost"});
    EXPECT_EQ(ghost.code, 1);
    EXPECT_NE(ghost.err.find("no user named ghost"), std::string::npos) << ghost.err;
}

TEST_F(AdminTest, AddedUsersFollowTheApisRules) {
    ASSERT_EQ(addUser(*store, user("new.one"), "secret1"), "");
    const std::string big(5 * 1024 * 1024, 'x');
    struct Case {
        const char *name;
        NewUser user;
        std::string password;
        // Part of the expected error; an empty text means that the user has to be accepted.
        const char *says;
    } cases[] = {
        {"same name in capitals", user("NEW.ONE"), "secret1", "already exists"},
        {"same name with blanks", user("new.one "), "secret1", "already exists"},
        {"fixture name in capitals", user("A1"), "secret1", "already exists"},
        {"accented capitals", user("ÉLODIE"), "secret1", ""},
        {"same accented name", user("élodie"), "secret1", "already exists"},
        {"blank name", user("   "), "secret1", "--username is required"},
        {"name with a control", user("new\x1b[2J"), "secret1", "--username holds a control"},
        {"name with a bidi override",
         user("evil\xe2\x80\xae"
              "gnp"),
         "secret1", "--username holds a control"},
        {"six blanks as password", user("p.one"), "      ", "at least 6 characters"},
        {"short once trimmed", user("p.two"), "  abc  ", "at least 6 characters"},
        {"password not UTF-8", user("p.three"),
         "abc\xff\xfe"
         "def",
         "not valid UTF-8"},
        {"password too long", user("p.four"), std::string(1025, 'p'), "at most 1024"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto err = addUser(*store, c.user, c.password);
        if (std::string(c.says).empty()) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_NE(err.find(c.says), std::string::npos) << err;
        }
    }
    struct TextCase {
        const char *option;
        // A pointer to a member lets one loop put its value into a different field for each case.
        std::string NewUser::*member;
        std::string value;
        const char *says;
    } texts[] = {
        {"--name", &NewUser::name, big, "--name is longer than 255 bytes"},
        {"--name", &NewUser::name, "Awa\nKoné", "--name holds a control"},
        {"--email", &NewUser::email, "a\xe2\x80\xa8@b.ci", "--email holds a control"},
        {"--job-title", &NewUser::jobTitle, "Chef\xc2\x85", "--job-title holds a control"},
        {"--telephone", &NewUser::telephone, "07 07 abc", "--telephone may hold only digits"},
    };
    for (auto &t : texts) {
        SCOPED_TRACE(t.option + (" " + t.value.substr(0, 20)));
        // Each case starts from a new, valid t.user. The name can be used again only because none
        // of these attempts succeeds; a stored one would turn the next error into "already
        // exists".
        NewUser u = user("t.user");
        u.*t.member = t.value;
        auto err = addUser(*store, u, "secret1");
        // The error has to begin with the option's name, so the operator sees at once which
        // argument to correct.
        EXPECT_EQ(err.rfind(t.says, 0), 0u) << err;
    }
    // The fixture's six users plus the two accepted here, new.one and ÉLODIE.
    EXPECT_EQ(count("users"), 6 + 2);

    // Blanks around a name or a password are what sign-in trims away.
    NewUser padded = user("  padded.user  ");
    // Shows that a plus sign, brackets, hyphens, full stops and blanks are accepted in a telephone
    // number besides digits.
    padded.telephone = "+225 (07) 07-00.00";
    ASSERT_EQ(addUser(*store, padded, "  motdepasse  "), "");
    // The password was given with blanks around it and is used here without them, so it must have
    // been trimmed before hashing.
    EXPECT_FALSE(token("padded.user", "motdepasse").empty());
    // Six blanks are six characters, but nothing remains once they are trimmed, so the minimum
    // length is not met.
    EXPECT_EQ(setPassword(*store, " padded.user ", "      "),
              "the password must have at least 6 characters besides the blanks around it");
    ASSERT_EQ(setPassword(*store, " padded.user ", " nouveau1 "), "");
    EXPECT_FALSE(token("padded.user", "nouveau1").empty());
}

TEST_F(AdminTest, ImportsFollowTheApisRulesAndRefuseACompanyAlreadyPresent) {
    // Builds a new valid document for each case and applies one change to it, so no case inherits
    // the fault of another.
    auto with = [&](auto change) {
        json doc = company("Gamma Lignes");
        change(doc);
        return doc;
    };
    struct Case {
        const char *name;
        json doc;
        const char *says;
    } cases[] = {
        {"same company in capitals", company("ALPHA TRANSPORT"), "already present"},
        {"same company with blanks", company("  Alpha Transport "), "already present"},
        {"a 5 MB name", company(std::string(5 * 1024 * 1024, 'n')), "longer than 255 bytes"},
        {"a blank name", company("   "), "\"name\" is required"},
        {"a number as the name", with([](json &d) { d["company"]["name"] = 42; }),
         "\"name\" must be a text, found a number"},
        {"a list as the address", with([](json &d) { d["company"]["address"] = json::array(); }),
         "\"address\" must be a text, found a list"},
        {"a text as the capacity", with([](json &d) {
             // Only the capacity has the wrong type here: "50" as a text is not converted to a
             // number.
             d["buses"] = {{{"registration_no", "G"}, {"capacity", "50"}}};
         }),
         "\"capacity\" must be a whole number, found a text"},
        {"a flag of 2", with([](json &d) { d["company"]["is_activated"] = 2; }), "0 or 1"},
        {"a control in a note", with([](json &d) { d["company"]["note_colis"] = "a\x07z"; }),
         "\"note_colis\" holds a control"},
        {"a letter in a telephone", with([](json &d) { d["agencies"][0]["telephone"] = "07 O7"; }),
         "\"telephone\" may hold only digits"},
        {"a bidi mark in a city", with([](json &d) {
             d["agencies"][0]["city"] = "\xe2\x80\x8f"
                                        "X";
         }),
         "\"city\" holds a control"},
        {"a user name in other case", with([](json &d) { d["users"][0]["username"] = "A1BIS"; }),
         "already exists"},
        {"two users alike in the file", with([](json &d) {
             // " C.User" equals the c.user already in the document once blanks and case are set
             // aside. The clash is between two entries of one file, so comparing with the users
             // stored beforehand would not find it.
             d["users"].push_back({{"username", " C.User"},
                                   {"role", "agent"},
                                   {"service", "tous"},
                                   {"agency", "C1"}});
         }),
         "already exists"},
        {"a stop that is not a text", with([](json &d) {
             d["routes"] = {{{"name", "R"},
                             {"from", "A"},
                             {"to", "B"},
                             {"stops", {7}},
                             {"departure_times", {"06:00"}}}};
         }),
         "found a number"},
    };
    // Covers steps to a parent or the same directory, a missing or doubled leading slash, a blank
    // in the name and a path with no file name.
    const char *badLogos[] = {"../logo.png",   "/logos/../../etc/passwd", "logos/x.png",
                              "//logos/x.png", "/logos/./x.png",          "/logos/x png",
                              "/logos/"};
    auto societes = count("societes");
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto err = importError(c.doc);
        EXPECT_NE(err.find(c.says), std::string::npos) << err.substr(0, 300);
        // Keeps the message short even when the rejected value is 5 MB long, so the error cannot
        // repeat the value in full.
        EXPECT_LT(err.size(), 400u);
    }
    for (auto logo : badLogos) {
        SCOPED_TRACE(logo);
        auto err = importError(with([&](json &d) { d["company"]["logo"] = logo; }));
        EXPECT_NE(err.find("\"logo\" must be a path"), std::string::npos) << err;
    }
    // Some documents fail only at their users or routes, with a valid company before them.
    // Unchanged counts show that nothing of a refused import stays behind.
    EXPECT_EQ(count("societes"), societes);
    EXPECT_EQ(count("users"), 6);

    // A plain logo path goes through, texts trimmed; the same company again does not.
    ASSERT_EQ(importError(with([](json &d) {
                  d["company"]["logo"] = "/logos/gamma-1.png";
                  d["company"]["name"] = " Gamma Lignes ";
              })),
              "");
    // The name was stored without its blanks, and the lower-case form must still be recognised as
    // the same company.
    EXPECT_NE(importError(company("gamma lignes")).find("already present"), std::string::npos);
    auto db = store->db();
    // The highest id is the row added last, which is the company just imported.
    auto &st = db->prepare("SELECT name, logo FROM societes ORDER BY id DESC LIMIT 1");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.text(0), "Gamma Lignes");
    EXPECT_EQ(st.text(1), "/logos/gamma-1.png");
    st.reset();
}

} // namespace
