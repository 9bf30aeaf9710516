// The server's state: the database pool, the clock and the write lock shared
// by every request handler.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <thread>
#include <utility>
#include <unordered_map>
#include <vector>

#include "clock.hpp"
#include "db.hpp"
#include "security.hpp"
#include "shapes.hpp"
#include "zone.hpp"

namespace ovra::server {

// A reply ready to send: status and JSON body.
struct Reply {
    Reply() = default;
    Reply(int status_, std::string body_) : status(status_), body(std::move(body_)) {}
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // A refused write job keeps what it wrote (a wrong pickup code still counts).
    bool keepWrites = false;
    // What is kept for a repeated Idempotency-Key in place of body, when body
    // holds a secret that must not be stored.
    std::optional<std::string> keptBody;
};

Reply jsonReply(int status, std::string body);
// {"message": text}
Reply messageReply(int status, const std::string &text);

// The signed-in user behind a request.
struct Caller {
    std::int64_t userId = 0;
    std::int64_t agenceId = 0;
    std::int64_t societeId = 0;
    std::int64_t tokenId = 0;
    std::string username;
    std::string role;
    std::string service;
    // The company's time zone, the server's when it names none.
    Zone zone = nullptr;
};

// What a caller's service lets it do. Agents work for one service (or all);
// managers and administrators keep every operation of their screens.
enum class Service { Parcels, Tickets };
// The 403 refusal when the caller's service excludes the operation; none when allowed.
std::optional<Reply> refusedService(const Caller &caller, Service needed);

// Signed-in callers by token hash, valid while the database's access version
// stays the same (see the schema: revocations, users and companies bump it).
class CallerCache {
public:
    struct Entry {
        Caller caller;
        std::int64_t lastUsed = 0;
        std::int64_t createdAt = 0;
    };
    // False when absent, or when the version moved on (everything is dropped then).
    bool find(const std::string &hash, std::int64_t version, Entry &out);
    void put(const std::string &hash, std::int64_t version, const Entry &entry);

private:
    static constexpr size_t kMaxEntries = 10000;
    std::mutex mutex_;
    std::int64_t version_ = -1;
    std::unordered_map<std::string, Entry> entries_;
};

struct StoreOptions {
    Clock clock = systemClock();
    PasswordCost passwordCost = PasswordCost::Interactive;
    // A write waiting longer than this on another process's lock is answered busy.
    int busyTimeoutMs = 10'000;
};

class Store {
public:
    // Opens (and creates or upgrades) the database; throws on failure.
    explicit Store(const std::string &path, StoreOptions options = {});
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    PooledDb db() { return pool_.acquire(); }
    std::int64_t now() const { return options_.clock(); }
    PasswordCost passwordCost() const { return options_.passwordCost; }
    const std::string &path() const { return pool_.path(); }

    // Writes in this process queue here before taking SQLite's write lock, so
    // they wait on a mutex rather than in SQLite's sleeping busy handler.
    std::mutex &writeMutex() { return writeMutex_; }
    ShapeCache &shapeCache() { return shapeCache_; }
    CallerCache &callerCache() { return callerCache_; }

    // Runs a write on the writer's own connection, in one transaction with the
    // writes queued meanwhile (one commit for many requests, and a page cache
    // that no other connection's write invalidates). A job that throws, or that
    // answers with a status of 300 or more (without keepWrites), is rolled back
    // to its own start and leaves nothing behind. Returns once the transaction is
    // committed; a failed commit throws in every request of the batch.
    Reply write(std::function<Reply(Db &)> job);
    // The same without waiting: done runs on the writer's thread once the
    // job's transaction is committed, with the reply or the failure.
    void submit(std::function<Reply(Db &)> job,
                std::function<void(Reply, std::exception_ptr)> done);

private:
    void checkpointLoop();
    void writerLoop();
    struct WriteJob {
        std::function<Reply(Db &)> run;
        Reply reply;
        std::exception_ptr error;
        std::binary_semaphore done{0};
        // Set for submitted jobs, which the writer deletes once done.
        std::function<void(Reply, std::exception_ptr)> then;
    };

    StoreOptions options_;
    DbPool pool_;
    std::mutex writeMutex_;
    ShapeCache shapeCache_;
    CallerCache callerCache_;
    // WAL checkpoints run here rather than inside a request's commit, so no
    // request waits on the file being synced.
    std::mutex checkpointMutex_;
    std::condition_variable checkpointWake_;
    bool stopping_ = false;
    std::thread checkpointer_;

    std::mutex queueMutex_;
    std::condition_variable queueWake_;
    std::vector<WriteJob *> queue_;
    bool writerStopping_ = false;
    std::thread writer_;
};

// Holds the process write mutex and an immediate SQLite transaction.
// Commit releases the mutex at once, so replies are written outside it.
class StoreWrite {
public:
    StoreWrite(Store &store, Db &db) : lock_(store.writeMutex()), tx_(db) {}
    void commit() {
        tx_.commit();
        lock_.unlock();
    }

private:
    std::unique_lock<std::mutex> lock_;
    WriteTx tx_;
};

// Inserts a row in the shared place sequence and returns its identifier.
std::int64_t newPlaceId(Db &db, const char *kind);
// Finds a city by name or creates it.
std::int64_t cityId(Db &db, const std::string &name);

} // namespace ovra::server
