// JSON shapes of the records, as the application reads them. One Shapes
// object lives for one request and keeps the sub-records it has written.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "db.hpp"
#include "json_out.hpp"
#include "zone.hpp"

namespace ovra::server {

class Store;

// Sub-records shared by requests (agencies, buses, routes, trips, ...), valid
// while the shared version in the database is unchanged.
class ShapeCache {
public:
    enum Kind { Societe, Agence, City, Bus, Schedule, Route, Trip, Stop, KindCount };
    void sync(std::int64_t version);
    std::optional<std::string> find(Kind kind, std::int64_t id, std::int64_t version);
    void put(Kind kind, std::int64_t id, std::int64_t version, const std::string &json);
    // The key of the tickets' codes: set once when the store opens, read-only after.
    void setTicketKey(std::string key) { ticketKey_ = std::move(key); }
    const std::string &ticketKey() const { return ticketKey_; }

private:
    std::string ticketKey_;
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
    // now: the moment that decides whether an arrived parcel waits too long.
    std::string colis(std::int64_t id, std::int64_t now);
    std::string ticket(std::int64_t id);

    // The key of the tickets' codes; null without the shared cache.
    const std::string *ticketKey() const { return shared_ ? &shared_->ticketKey() : nullptr; }

    // {"trips": [...]} of a company, latest departure first.
    std::string tripsOfSociete(std::int64_t societeId);

private:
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

// A big list ({"colis": [...]} of an agency, {"tickets": [...]} or
// {"clients": [...]} of a company) written part by part for a streamed reply.
// Each part is one page read under its own short read on a pooled connection,
// given back before the part is sent: a reader that is slow or gone holds no
// database read, and the list is never whole in memory. Between parts only
// the position in the list's order is kept (and, for clients, which ids were
// written). Rows added or changed between parts never break the JSON or
// repeat an element.
class ListParts {
public:
    static constexpr size_t kPartBytes = 256 * 1024;
    virtual ~ListParts() = default;
    // Appends the next part to out; false once the reply is complete.
    bool next(std::string &out);

protected:
    ListParts(Store &store, const char *member, size_t budget)
        : store_(store), budget_(budget), zone_(replyZone()), member_(member) {}
    // Appends the elements of the next page (about budget_ bytes); false when
    // no element is left after them.
    virtual bool page(Db &db, std::string &out) = 0;
    // The separator before an element.
    void separate(std::string &out);

    Store &store_;
    const size_t budget_;
    // The parts are written on whichever thread is free, on the clock of the
    // caller the list was made for.
    const Zone zone_;

private:
    const char *member_;
    bool started_ = false, done_ = false, any_ = false;
};

std::unique_ptr<ListParts> colisListParts(Store &store, std::int64_t agenceId,
                                          size_t budget = ListParts::kPartBytes);
// {"colis": [...]} on their way to an agency or arrived there, and those it
// handed over within the last kDeliveredListedDays days.
constexpr std::int64_t kDeliveredListedDays = 31;
std::unique_ptr<ListParts> arrivalListParts(Store &store, std::int64_t agenceId,
                                            size_t budget = ListParts::kPartBytes);
// The arrival time (as colis.arrive_le holds it) before which an arrived parcel
// of the company waits too long at `now`.
std::string waitingSince(Db &db, std::int64_t societeId, std::int64_t now);
// The server's setting of those days for every company (1 to 365); none: each
// company's own (15 unless changed).
void setWaitingDays(std::optional<std::int64_t> days);
std::unique_ptr<ListParts> ticketListParts(Store &store, std::int64_t societeId,
                                           size_t budget = ListParts::kPartBytes);
std::unique_ptr<ListParts> clientListParts(Store &store, std::int64_t societeId,
                                           size_t budget = ListParts::kPartBytes);

// The validator (a weak ETag) of a big list's reply: it changes whenever the reply
// would, with a write to its records or to a record they share, or with time
// passing the bound of a parcel's waiting or of a handover still listed.
enum class ListKind { Departures, Arrivals, Tickets, Clients };
std::string listValidator(Store &store, ListKind kind, std::int64_t scope);

} // namespace ovra::server
