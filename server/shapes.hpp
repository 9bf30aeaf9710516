// JSON shapes of the records, as the application reads them. One Shapes
// object lives for one request and keeps the sub-records it has written.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "db.hpp"
#include "json_out.hpp"

namespace ovra::server {

// Sub-records shared by requests (agencies, buses, routes, trips, ...), valid
// while the shared version in the database is unchanged.
class ShapeCache {
public:
    enum Kind { Societe, Agence, City, Bus, Schedule, Route, Trip, Stop, KindCount };
    void sync(std::int64_t version);
    std::optional<std::string> find(Kind kind, std::int64_t id, std::int64_t version);
    void put(Kind kind, std::int64_t id, std::int64_t version, const std::string &json);

private:
    std::mutex mutex_;
    std::int64_t version_ = -1;
    std::unordered_map<std::int64_t, std::string> maps_[KindCount];
};

class Shapes {
public:
    explicit Shapes(Db &db) : db_(db) {}
    Shapes(Db &db, ShapeCache &shared);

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
    const std::string &agenceIfKnown(std::int64_t id) const;
    // {"tickets": [...]} of a company, newest first.
    std::string ticketsOfSociete(std::int64_t societeId);
    // {"trips": [...]} of a company, latest departure first.
    std::string tripsOfSociete(std::int64_t societeId);

private:
    friend class ColisListWriter;
    using Cache = std::unordered_map<std::int64_t, std::string>;
    std::string envoies(std::int64_t colisId);
    std::string actions(std::int64_t ticketId);
    // Looks in the shared cache, else writes with make and shares the result.
    template <typename Make>
    const std::string &cached(Cache &local, ShapeCache::Kind kind, std::int64_t id, Make make);
    Db &db_;
    ShapeCache *shared_ = nullptr;
    std::int64_t version_ = 0;
    Cache societes_, agences_, cities_, buses_, schedules_, routes_, trips_, stops_;
};

// Writes {"colis": [...]} of an agency part by part, so that a list of
// 100,000 parcels is sent while it is read, never held whole. The database
// connection stays with the writer (one read snapshot) until it is dropped.
class ColisListWriter {
public:
    ColisListWriter(Db &db, std::int64_t agenceId);
    ~ColisListWriter();
    // Appends the next parcels to out until it holds at least `budget` bytes;
    // false once the reply is complete.
    bool next(std::string &out, size_t budget);
    // Bytes the whole reply will take, about.
    size_t estimate() const { return estimate_; }

private:
    Db &db_;
    Shapes shapes_;
    Statement *rows_ = nullptr;
    std::unordered_map<std::int64_t, std::string> sent_;
    size_t estimate_ = 0;
    bool started_ = false, done_ = false;
};

} // namespace ovra::server
