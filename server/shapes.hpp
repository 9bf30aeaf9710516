// JSON shapes of the records, as the application reads them. One Shapes
// object lives for one request and keeps the sub-records it has written.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "db.hpp"
#include "json_out.hpp"

namespace ovra::server {

class Shapes {
public:
    explicit Shapes(Db &db) : db_(db) {}

    const std::string &societe(std::int64_t id);
    const std::string &agence(std::int64_t id);
    const std::string &city(std::int64_t id);
    const std::string &bus(std::int64_t id);
    const std::string &schedule(std::int64_t id);
    const std::string &route(std::int64_t id);
    const std::string &trip(std::int64_t id);
    // A stop of a route, or a city named as the route's destination.
    const std::string &stop(std::int64_t placeId);
    std::string client(std::int64_t id);
    std::string user(std::int64_t id);
    std::string colis(std::int64_t id);
    std::string ticket(std::int64_t id);

    // {"colis": [...]} of an agency, newest first.
    std::string colisOfAgence(std::int64_t agenceId);
    // {"tickets": [...]} of a company, newest first.
    std::string ticketsOfSociete(std::int64_t societeId);
    // {"trips": [...]} of a company, latest departure first.
    std::string tripsOfSociete(std::int64_t societeId);

private:
    using Cache = std::unordered_map<std::int64_t, std::string>;
    std::string envoies(std::int64_t colisId);
    std::string actions(std::int64_t ticketId);
    Db &db_;
    Cache societes_, agences_, cities_, buses_, schedules_, routes_, trips_, stops_;
};

} // namespace ovra::server
