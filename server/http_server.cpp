#include "http_server.hpp"

#include <sys/socket.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "http_common.hpp"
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

// Serves a company logo: only paths stored as some company's logo, from the
// public folder first, else from the database.
void serveLogo(Store &store, const HttpOptions &options, const httplib::Request &req,
               httplib::Response &res) {
    const std::string &path = req.path;
    auto db = store.db();
    auto &st = db->prepare("SELECT 1 FROM societes WHERE logo = ? LIMIT 1");
    st.with(path);
    bool isLogo = st.step();
    st.reset();
    if (!isLogo || path.find("..") != std::string::npos || path.find('\\') != std::string::npos) {
        send(res, messageReply(404, "Ressource introuvable."));
        return;
    }
    if (!options.publicDir.empty()) {
        std::filesystem::path file = std::filesystem::path(options.publicDir) / path.substr(1);
        std::ifstream in(file, std::ios::binary);
        if (in) {
            std::ostringstream data;
            data << in.rdbuf();
            res.set_content(data.str(), contentTypeOf(path).c_str());
            return;
        }
    }
    auto &asset = db->prepare("SELECT content_type, data FROM assets WHERE path = ?");
    asset.with(path);
    if (asset.step()) {
        res.set_content(asset.blob(1), asset.text(0).c_str());
        asset.reset();
        return;
    }
    send(res, messageReply(404, "Ressource introuvable."));
}

} // namespace

int bindServer(httplib::Server &server, const std::string &host, int port) {
    auto listening = std::make_shared<std::atomic<int>>(-1);
    server.set_socket_options([listening](socket_t sock) {
        httplib::default_socket_options(sock);
        listening->store(sock);
    });
    int bound =
        port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
    // Listening again on a listening socket only changes its queue length.
    if (bound > 0 && listening->load() >= 0) ::listen(listening->load(), SOMAXCONN);
    return bound;
}

void installRoutes(httplib::Server &server, Store &store, const HttpOptions &options) {
    size_t threads = options.threads;
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server.set_payload_max_length(options.maxBody);
    server.set_keep_alive_max_count(1000);
    // Headers and body go out in separate writes; without this, Nagle's
    // algorithm holds the body until the client's delayed acknowledgement.
    server.set_tcp_nodelay(true);
    server.set_read_timeout(10, 0);

    server.set_error_handler([](const httplib::Request &, httplib::Response &res) {
        if (!res.body.empty()) return;
        switch (res.status) {
        case 413:
            send(res, messageReply(413, "La requête est trop volumineuse."));
            break;
        case 404:
            send(res, messageReply(404, "Ressource introuvable."));
            break;
        case 400:
            send(res, messageReply(400, "Requête invalide."));
            break;
        default:
            break;
        }
    });
    server.set_exception_handler([](const httplib::Request &req, httplib::Response &res,
                                    std::exception_ptr ep) {
        std::string what = "unknown";
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception &e) {
            what = e.what();
        } catch (...) {
        }
        // Method and path only: bodies and headers may carry secrets.
        std::cerr << "ovra-server: error on " << req.method << " " << req.path << ": " << what
                  << "\n";
        // "error" too: the dispatch call reads that member on a 500.
        send(
            res,
            Reply{
                500,
                R"({"message":"Erreur interne du serveur.","error":"Erreur interne du serveur."})"});
    });

    server.Get("/healthz", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("{\"status\":\"ok\"}", "application/json");
    });

    installAccountRoutes(server, store);
    installParcelRoutes(server, store);
    installVoyageRoutes(server, store);

    server.Get(R"(/(?!api/).+)",
               [&store, options](const httplib::Request &req, httplib::Response &res) {
                   serveLogo(store, options, req, res);
               });
}

} // namespace ovra::server
