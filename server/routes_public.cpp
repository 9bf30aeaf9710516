// Health check, company logos, and the whole route table.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "http_server.hpp"
#include "routes.hpp"

namespace ovra::server {

namespace {

std::string contentTypeOf(const std::string &path) {
    auto dot = path.rfind('.');
    std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    for (auto &c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "png") return "image/png";
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "gif") return "image/gif";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "webp") return "image/webp";
    return "application/octet-stream";
}

// One "bytes=a-b", "bytes=a-" or "bytes=-n" range of a file of `size` bytes.
// None for anything else, several ranges included: the whole file is sent.
// A single range outside the file gives first > last.
std::optional<std::pair<size_t, size_t>> singleRange(const std::string &header, size_t size) {
    if (header.rfind("bytes=", 0) != 0) return std::nullopt;
    std::string bounds = header.substr(6);
    // Digits and one dash only: "bytes= 0-10" must not read as the last ten bytes.
    if (bounds.find_first_not_of("0123456789-") != std::string::npos) return std::nullopt;
    auto dash = bounds.find('-');
    if (dash == std::string::npos || bounds.find('-', dash + 1) != std::string::npos)
        return std::nullopt;
    auto number = [](const std::string &s) -> std::optional<size_t> {
        if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        return static_cast<size_t>(std::stoull(s));
    };
    auto first = number(bounds.substr(0, dash));
    auto last = number(bounds.substr(dash + 1));
    if (!first && !last) return std::nullopt;
    if (!first) { // the last n bytes
        if (*last == 0) return std::pair<size_t, size_t>{1, 0};
        size_t n = std::min(*last, size);
        return std::pair<size_t, size_t>{size - n, size - 1};
    }
    if (*first >= size) return std::pair<size_t, size_t>{1, 0};
    size_t end = last ? std::min(*last, size - 1) : size - 1;
    if (end < *first) return std::nullopt;
    return std::pair<size_t, size_t>{*first, end};
}

Response fileReply(const Request &req, std::string data, std::string type) {
    Response res;
    res.contentType = std::move(type);
    res.headers.emplace_back("Accept-Ranges", "bytes");
    if (auto range = singleRange(req.header("Range"), data.size())) {
        if (range->first > range->second) {
            res.status = 416;
            res.headers.emplace_back("Content-Range", "bytes */" + std::to_string(data.size()));
            return res;
        }
        res.status = 206;
        res.headers.emplace_back("Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                                      std::to_string(range->second) + "/" +
                                                      std::to_string(data.size()));
        res.body = data.substr(range->first, range->second - range->first + 1);
        return res;
    }
    res.body = std::move(data);
    return res;
}

constexpr std::uintmax_t kMaxLogoBytes = 4 * 1024 * 1024;

// Whether `inner` names `outer` itself or something under it (both canonical).
bool isInside(const std::filesystem::path &inner, const std::filesystem::path &outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty()) continue; // the trailing separator of a folder
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

// The bytes of a logo file of the public folder, if it is a regular file
// there, once every link is followed, of at most kMaxLogoBytes.
std::optional<std::string> readPublicFile(const std::string &publicDir, const std::string &path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path root = fs::canonical(publicDir, ec);
    if (ec) return std::nullopt;
    fs::path file = fs::canonical(root / path.substr(1), ec);
    if (ec || !isInside(file, root) || file == root) return std::nullopt;
    // O_NONBLOCK: a FIFO swapped in after the checks must not hold the open.
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> data;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uintmax_t>(st.st_size) <= kMaxLogoBytes) {
        // Read at most one byte past the cap, whatever the file grows to meanwhile.
        std::string buf(static_cast<size_t>(st.st_size) + 1, '\0');
        size_t got = 0;
        while (got < buf.size()) {
            ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        if (got <= static_cast<size_t>(st.st_size)) {
            buf.resize(got);
            data = std::move(buf);
        }
    }
    ::close(fd);
    return data;
}

// Serves a company logo: only paths stored as some company's logo, from the
// public folder first, else from the database.
Response serveLogo(Store &store, const HttpOptions &options, const Request &req) {
    const std::string &path = req.path;
    if (!isPlainFilePath(path)) return toResponse(notFound());
    auto db = store.db();
    auto &st = db->prepare("SELECT 1 FROM societes WHERE logo = ? LIMIT 1");
    st.with(path);
    bool isLogo = st.step();
    st.reset();
    if (!isLogo) return toResponse(notFound());
    if (!options.publicDir.empty()) {
        if (auto data = readPublicFile(options.publicDir, path))
            return fileReply(req, std::move(*data), contentTypeOf(path));
    }
    auto &asset = db->prepare("SELECT content_type, data FROM assets WHERE path = ?");
    asset.with(path);
    if (asset.step()) {
        auto type = asset.text(0);
        auto data = asset.blob(1);
        asset.reset();
        return fileReply(req, std::move(data), std::move(type));
    }
    asset.reset();
    return toResponse(notFound());
}

} // namespace

void installRoutes(Router &router, Store &store, const HttpOptions &options) {
    // Answered on the event loop itself: it stays quick whatever the pools hold.
    router.add("GET", "/healthz",
               [](const Request &, Context &) -> boost::asio::awaitable<Response> {
                   Response res;
                   res.contentType = "application/json";
                   res.body = "{\"status\":\"ok\"}";
                   co_return res;
               });
    installAccountRoutes(router, store);
    installParcelRoutes(router, store);
    installVoyageRoutes(router, store);
    installTillRoutes(router, store);
    router.setStaticHandler(blockingHandler(
        [&store, options](const Request &req) { return serveLogo(store, options, req); }));
}

} // namespace ovra::server
