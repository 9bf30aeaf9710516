// Logo files of the public folder: only regular files inside it, of a bounded
// size, and byte ranges read strictly.
#include "server_fixture.hpp"

#include <sys/stat.h>

#include <fstream>

using namespace ovra::server;
using namespace ovra::server::testing;

namespace {

// Runs every test against a second server, started over the fixture's store with a public folder
// of its own, while a secret file lies just outside that folder. `fetch` writes the path into
// company A's row before asking for it, so each request names the logo stored at that moment.
class StaticFilesTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        publicDir = dir->path() / "public";
        std::filesystem::create_directories(publicDir / "logos");
        outside = dir->path() / "secret.txt";
        std::ofstream(outside) << "outside the public folder";
        HttpOptions options;
        options.publicDir = publicDir.string();
        // The old server must be gone before the next one is built on the same store; a plain
        // assignment would have both alive for a while.
        server.reset();
        server = std::make_unique<TestServer>(*store, options);
        ASSERT_TRUE(server->started()) << server->failure();
    }
    // Makes `path` the company's logo and fetches it.
    httplib::Result fetch(const std::string &path, const httplib::Headers &headers = {}) {
        {
            // The inner block gives the database handle up before the request, so the test does
            // not hold it while the server answers.
            auto db = store->db();
            db->prepare("UPDATE societes SET logo = ? WHERE id = ?").with(path, ids.societeA).run();
        }
        auto c = client();
        // Opening a pipe without a writer can block for good; the timeout turns such a hang into a
        // failed result.
        c->set_read_timeout(5, 0);
        return c->Get(path, headers);
    }
    std::filesystem::path publicDir, outside;
};

TEST_F(StaticFilesTest, OnlyRegularFilesInsideThePublicFolderAreServed) {
    namespace fs = std::filesystem;
    std::ofstream(publicDir / "logos" / "plain.png") << "PNG-bytes";
    fs::create_symlink(publicDir / "logos" / "plain.png", publicDir / "logos" / "inner-link.png");
    fs::create_symlink(outside, publicDir / "logos" / "outer-link.png");
    fs::create_symlink("/dev/zero", publicDir / "logos" / "zero.png");
    // The path /logos/up/secret.txt has no dots to give it away, yet it leads to the secret file.
    fs::create_directory_symlink(dir->path(), publicDir / "logos" / "up");
    fs::create_directory(publicDir / "logos" / "folder.png");
    ASSERT_EQ(::mkfifo((publicDir / "logos" / "fifo.png").c_str(), 0600), 0);
    {
        std::ofstream big(publicDir / "logos" / "big.png", std::ios::binary);
        // One byte over 4 MiB (4194305) is refused while cap.png, exactly 4194304 bytes, is
        // served: the bound is inclusive. The block closes and flushes the stream before the first
        // fetch.
        big << std::string(4 * 1024 * 1024 + 1, 'x');
        std::ofstream(publicDir / "logos" / "cap.png", std::ios::binary)
            << std::string(4 * 1024 * 1024, 'y');
    }

    struct Case {
        const char *path;
        int status;
    } cases[] = {
        {"/logos/plain.png", 200},   {"/logos/inner-link.png", 200},
        {"/logos/cap.png", 200},     {"/logos/outer-link.png", 404},
        {"/logos/zero.png", 404},    {"/logos/up/secret.txt", 404},
        {"/logos/folder.png", 404},  {"/logos/fifo.png", 404},
        {"/logos/big.png", 404},     {"/logos/../../secret.txt", 404},
        {"/logos/missing.png", 404},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.path);
        auto r = fetch(c.path);
        ASSERT_TRUE(r) << httplib::to_string(r.error());
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->body.find("outside the public folder"), std::string::npos);
    }
    EXPECT_EQ(fetch("/logos/plain.png")->body, "PNG-bytes");
    EXPECT_EQ(fetch("/logos/cap.png")->body.size(), 4u * 1024 * 1024);

    // A refused file leaves the stored copy, if any, to answer.
    {
        auto db = store->db();
        db->prepare("INSERT INTO assets(path, content_type, data) VALUES (?, 'image/png', ?)")
            .with("/logos/outer-link.png", "stored")
            .run();
    }
    // The link still stands on disk, so this answer can only come from the row in assets.
    EXPECT_EQ(fetch("/logos/outer-link.png")->body, "stored");
    EXPECT_EQ(client()->Get("/healthz")->status, 200);
}

TEST_F(StaticFilesTest, RangesWithBlanksOrExtraDashesServeTheWholeFile) {
    // Sixteen bytes: 0-3 includes both ends, -3 takes the last three and 12- runs from offset 12
    // to the end. Every malformed range is ignored, giving 200 and the whole body, not an error.
    std::string logo = "0123456789abcdef";
    std::ofstream(publicDir / "logos" / "r.png") << logo;
    struct Case {
        const char *range;
        int status;
        std::string body;
    } cases[] = {
        {"bytes=0-3", 206, "0123"}, {"bytes=-3", 206, "def"},   {"bytes=12-", 206, "cdef"},
        {"bytes= 0-10", 200, logo}, {"bytes=0 -10", 200, logo}, {"bytes=0- 10", 200, logo},
        {"bytes=\t0-3", 200, logo}, {"bytes= -3", 200, logo},   {"bytes=1-2-3", 200, logo},
        {"bytes=--3", 200, logo},   {"bytes=+1-3", 200, logo},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.range);
        auto r = fetch("/logos/r.png", {{"Range", c.range}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->body, c.body);
    }
}

} // namespace
