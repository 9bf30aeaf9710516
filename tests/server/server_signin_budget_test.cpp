// Failed sign-ins spread over many addresses, and floods of unknown names.
#include "server_fixture.hpp"

#include "accounts.hpp"

using namespace ovra::server;
using namespace ovra::server::testing;

namespace {

constexpr std::int64_t kDay = 24 * 3600;

class SignInBudgetTest : public ServerTest {
protected:
    // A sign-in sent from a loopback address of our choice: its status and "error".
    std::pair<int, std::string> loginFrom(const std::string &address, const std::string &username,
                                          const std::string &password) {
        RawConnection c(server->port(), address);
        EXPECT_TRUE(c.connected()) << address;
        std::string body = "username=" + username + "&password=" + password;
        c.send("POST /api/login HTTP/1.1\r\nHost: t\r\nContent-Type: "
               "application/x-www-form-urlencoded\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        std::string reply = c.readAll(10000);
        auto start = reply.find("\r\n\r\n");
        auto j =
            json::parse(start == std::string::npos ? "" : reply.substr(start + 4), nullptr, false);
        std::string error = j.is_object() && j["error"].is_string() ? j["error"] : "";
        return {statusOf(reply), error};
    }
    // n wrong passwords for `username`, four per address from 127.0.1.<first> on,
    // so that no address reaches its own lock.
    void rotate(const std::string &username, int n, int first) {
        for (int i = 0; i < n; ++i) {
            auto address = "127.0.1." + std::to_string(first + i / 4);
            EXPECT_EQ(loginFrom(address, username, "guess" + std::to_string(i)).first, 401)
                << username << " " << i;
        }
    }
};

const std::string kAccountLock =
    "Trop de tentatives de connexion sur ce compte depuis des adresses inhabituelles. Veuillez "
    "patienter 15 minutes avant de réessayer.";
const std::string kAddressLock = "Trop de tentatives de connexion depuis cette adresse. Veuillez "
                                 "patienter 15 minutes avant de réessayer.";

TEST_F(SignInBudgetTest, GuessesOverManyAddressesStopAtTwentyExceptWhereTheUserSignsIn) {
    // The clerk's counter, and a second place he used 28 days before the attack.
    ASSERT_EQ(loginFrom("127.0.0.2", "a1", "secret1").first, 200);
    now += 2 * kDay;
    ASSERT_EQ(loginFrom("127.0.0.3", "a1", "secret1").first, 200);
    now += 28 * kDay + 3600; // 127.0.0.3 is now 28 days old, 127.0.0.2 past 30
    ASSERT_EQ(loginFrom("127.0.0.4", "a1", "secret1").first, 200);

    // An unknown name is treated alike: the budget does not tell names apart.
    for (std::string name : {"a1", "ghost.user"}) {
        SCOPED_TRACE(name);
        rotate(name, kLoginMaxFailuresPerUser, 10);
        auto refused = loginFrom("127.0.1.50", name, "secret1");
        EXPECT_EQ(refused.first, 403);
        EXPECT_EQ(refused.second, kAccountLock);
    }
    // The right password at a new address or one unused for 30 days waits too.
    EXPECT_EQ(loginFrom("127.0.0.2", "a1", "secret1").first, 403);
    EXPECT_EQ(loginFrom("127.0.1.51", "a1", "secret1").first, 403);
    // Where the clerk signed in within 30 days he goes on, and his own slips count apart.
    EXPECT_EQ(loginFrom("127.0.0.4", "a1", "typo").first, 401);
    EXPECT_EQ(loginFrom("127.0.0.4", "a1", "secret1").first, 200);
    EXPECT_EQ(loginFrom("127.0.0.3", "a1", "secret1").first, 200);
    // Other users are untouched.
    EXPECT_EQ(loginFrom("127.0.1.52", "a2", "secret1").first, 200);

    now += 15 * 60 + 1;
    EXPECT_EQ(loginFrom("127.0.1.51", "a1", "secret1").first, 200);
    EXPECT_EQ(client()->Get("/healthz")->status, 200);
}

TEST_F(SignInBudgetTest, GuessesArrivingTogetherFromManyAddressesAreCheckedTwentyTimes) {
    constexpr int n = 48;
    std::vector<int> statuses(n, 0);
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            statuses[i] =
                loginFrom("127.0.2." + std::to_string(1 + i / 4), "a2", "bad" + std::to_string(i))
                    .first;
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 401), kLoginMaxFailuresPerUser)
        << ::testing::PrintToString(statuses);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 403), n - kLoginMaxFailuresPerUser);
}

TEST_F(SignInBudgetTest, AFloodOfUnknownNamesWaitsAtItsAddress) {
    ASSERT_EQ(loginFrom("127.0.3.1", "a1", "secret1").first, 200);
    for (int i = 0; i < kLoginMaxUnknownPerAddress; ++i)
        EXPECT_EQ(loginFrom("127.0.3.1", "nobody" + std::to_string(i), "x").first, 401) << i;

    // From then on the address waits for every name, known or not, so that
    // the answer tells nothing of which names exist...
    for (std::string name : {"nobody.else", "a2", "b1"}) {
        SCOPED_TRACE(name);
        auto r = loginFrom("127.0.3.1", name, "secret1");
        EXPECT_EQ(r.first, 403);
        EXPECT_EQ(r.second, kAddressLock);
    }
    // ...but the users who signed in from it, and every other address.
    EXPECT_EQ(loginFrom("127.0.3.1", "a1", "secret1").first, 200);
    EXPECT_EQ(loginFrom("127.0.3.2", "nobody.else", "x").first, 401);
    EXPECT_EQ(loginFrom("127.0.3.2", "a2", "secret1").first, 200);
    EXPECT_FALSE(token("b1").empty());

    now += 15 * 60 + 1;
    EXPECT_EQ(loginFrom("127.0.3.1", "a2", "secret1").first, 200);
    EXPECT_EQ(loginFrom("127.0.3.1", "nobody.more", "x").first, 401);
}

} // namespace
