#include "http_common.hpp"

#include <charconv>

#include <nlohmann/json.hpp>

#include "accounts.hpp"

namespace ovra::server {

void send(httplib::Response &res, Reply reply) {
    // Moved, not copied: a parcel list can run to a hundred megabytes.
    res.status = reply.status;
    res.body = std::move(reply.body);
    res.set_header("Content-Type", "application/json; charset=utf-8");
}

namespace {
Reply unreadable(const std::string &what) {
    Errors e;
    e.add("body", what);
    return Reply{422, e.toJson()};
}
} // namespace

std::optional<Fields> readFields(const httplib::Request &req, httplib::Response &res) {
    Fields fields;
    std::string type = req.get_header_value("Content-Type");
    if (type.rfind("application/json", 0) == 0) {
        auto parsed = nlohmann::json::parse(req.body, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object()) {
            send(res, unreadable("Le corps de la requête doit être un objet JSON valide."));
            return std::nullopt;
        }
        for (auto &[key, value] : parsed.items()) {
            FieldValue f;
            if (value.is_string()) {
                f.kind = FieldValue::Kind::Text;
                f.text = value.get<std::string>();
            } else if (value.is_number_integer()) {
                f.kind = FieldValue::Kind::Integer;
                f.integer = value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX
                                ? INT64_MAX
                                : value.get<std::int64_t>();
            } else if (value.is_number_float()) {
                f.kind = FieldValue::Kind::Number;
                f.number = value.get<double>();
            } else if (value.is_null()) {
                continue; // same as absent
            }
            fields.set(key, std::move(f));
        }
        return fields;
    }
    if (!req.body.empty() && type.rfind("application/x-www-form-urlencoded", 0) != 0) {
        send(res, unreadable("Le corps de la requête doit être un formulaire ou un objet JSON."));
        return std::nullopt;
    }
    // httplib has already decoded the form into params (query included).
    for (auto &[key, value] : req.params)
        fields.setText(key, value);
    return fields;
}

std::optional<std::int64_t> pathId(const std::string &text) {
    std::int64_t v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v < 0) return std::nullopt;
    return v;
}

namespace {
// The token of an "Authorization: Bearer ..." header; none without one.
std::optional<std::string> bearerToken(const httplib::Request &req) {
    std::string header = req.get_header_value("Authorization");
    if (header.rfind("Bearer ", 0) != 0) return std::nullopt;
    return header.substr(7);
}
} // namespace

std::optional<Caller> callerOf(Store &store, const httplib::Request &req) {
    auto token = bearerToken(req);
    return token ? authenticate(store, *token) : std::nullopt;
}

httplib::Server::Handler authed(Store &store, AuthedHandler handler) {
    return [&store, handler = std::move(handler)](const httplib::Request &req,
                                                  httplib::Response &res) {
        auto caller = callerOf(store, req);
        if (!caller) {
            send(res, messageReply(401, "Non authentifié."));
            return;
        }
        send(res, handler(req, *caller));
    };
}

httplib::Server::Handler authedWithFields(Store &store, FieldsHandler handler) {
    return [&store, handler = std::move(handler)](const httplib::Request &req,
                                                  httplib::Response &res) {
        authed(store, [&res, &handler](const httplib::Request &r, const Caller &caller) -> Reply {
            auto fields = readFields(r, res);
            if (!fields) return Reply{res.status, res.body};
            return handler(r, caller, *fields);
        })(req, res);
    };
}

httplib::Server::Handler authedWrite(Store &store, WriteHandler handler) {
    return [&store, handler = std::move(handler)](const httplib::Request &req,
                                                  httplib::Response &res) {
        auto token = bearerToken(req);
        if (!token) {
            send(res, messageReply(401, "Non authentifié."));
            return;
        }
        httplib::Response unreadable;
        auto fields = readFields(req, unreadable);
        bool touchLater = false;
        Reply reply = store.write([&](Db &db) -> Reply {
            auto caller = authenticateInWrite(store, db, *token, touchLater);
            if (!caller) return messageReply(401, "Non authentifié.");
            if (!fields) return Reply{unreadable.status, unreadable.body};
            return handler(db, req, *caller, *fields);
        });
        if (touchLater) authenticate(store, *token);
        send(res, std::move(reply));
    };
}

Reply notFound() {
    return messageReply(404, "Ressource introuvable.");
}

} // namespace ovra::server
