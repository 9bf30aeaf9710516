/*
 * Owns the server's database work: it opens the store, runs its two background threads and holds
 * the reply and lookup helpers the handlers share. Handlers queue write jobs; the writer thread
 * takes all that have gathered, runs them in one transaction with a savepoint for each, and
 * answers them only after the commit. The other thread moves the write-ahead log into the database
 * file, as the connections set up here no longer do so on commit. The schema and the ticket key
 * are ready before either thread starts, and the writer is stopped before the checkpointer.
 */
#include "store.hpp"

#include <chrono>
#include <stdexcept>

#include "json_out.hpp"
#include "schema.hpp"
#include "security.hpp"

namespace ovra::server {

Reply jsonReply(int status, std::string body) {
    return Reply{status, std::move(body)};
}

Reply messageReply(int status, const std::string &text) {
    JsonOut j;
    j.beginObject().field("message", text).endObject();
    return Reply{status, j.take()};
}

// Only agents are limited, and only by the opposite service: "colis" is refused tickets but passes
// for parcels, and a value other than "colis" or "voyage" passes both.
std::optional<Reply> refusedService(const Caller &caller, Service needed) {
    if (caller.role != "agent") return std::nullopt;
    if (needed == Service::Tickets && caller.service == "colis")
        return messageReply(403, "Accès refusé : les tickets ne relèvent pas de votre service.");
    if (needed == Service::Parcels && caller.service == "voyage")
        return messageReply(403, "Accès refusé : les colis ne relèvent pas de votre service.");
    return std::nullopt;
}

namespace {
// Every connection of this process: checkpoints are the checkpointer's alone.
void configure(Db &db, int busyTimeoutMs) {
    db.exec("PRAGMA wal_autocheckpoint = 0");
    db.setBusyTimeout(busyTimeoutMs);
}

// The first server of a database draws the key; every later one reads it.
std::string ticketKey(Db &db) {
    const std::string fresh = newTicketKey();
    {
        WriteTx tx(db);
        db.prepare("INSERT OR IGNORE INTO server_keys(name, value) VALUES ('ticket_code', ?)")
            .bindBlob(1, fresh.data(), static_cast<int>(fresh.size()))
            .run();
        tx.commit();
    }
    // Read back instead of returning the fresh key: if another server stored its key first, the
    // insert was ignored and the fresh one is not in use.
    auto &st = db.prepare("SELECT value FROM server_keys WHERE name = 'ticket_code'");
    std::string key = st.step() ? st.blob(0) : std::string();
    st.reset();
    if (key.size() != kTicketKeyBytes) throw std::runtime_error("the ticket key is damaged");
    return key;
}
} // namespace

Store::Store(const std::string &path, StoreOptions options)
    : options_(std::move(options)), pool_(path) {
    initSecurity();
    // Set before the first acquire, so that the connection opening the schema gets these settings
    // too.
    pool_.setOnOpen([ms = options_.busyTimeoutMs](Db &db) { configure(db, ms); });
    {
        auto db = pool_.acquire();
        openSchema(*db);
        shapeCache_.setTicketKey(ticketKey(*db));
    }
    // Started last: a failure in the schema or the key throws while no thread is running.
    checkpointer_ = std::thread([this] { checkpointLoop(); });
    writer_ = std::thread([this] { writerLoop(); });
}

// Each flag is set under its mutex, so a thread between testing it and going to sleep cannot miss
// the wake-up. The join waits for the writer to empty its queue.
Store::~Store() {
    {
        std::lock_guard lock(queueMutex_);
        writerStopping_ = true;
    }
    queueWake_.notify_all();
    writer_.join();
    {
        std::lock_guard lock(checkpointMutex_);
        stopping_ = true;
    }
    checkpointWake_.notify_all();
    checkpointer_.join();
}

void Store::checkpointLoop() {
    std::unique_ptr<Db> db;
    std::unique_lock lock(checkpointMutex_);
    while (!stopping_) {
        checkpointWake_.wait_for(lock, std::chrono::milliseconds(500));
        if (stopping_) break;
        // Released during the checkpoint, so the destructor can set the flag meanwhile; the loop
        // condition then sees it.
        lock.unlock();
        try {
            if (!db) db = std::make_unique<Db>(pool_.path());
            // PASSIVE copies what it can without waiting for readers or writers; the rest is left
            // to a later round.
            db->exec("PRAGMA wal_checkpoint(PASSIVE)");
        } catch (const std::exception &) {
            db.reset(); // tried again on the next round
        }
        lock.lock();
    }
}

bool CallerCache::find(const std::string &hash, std::int64_t version, Entry &out) {
    std::lock_guard lock(mutex_);
    if (version != version_) {
        entries_.clear();
        version_ = version;
        return false;
    }
    auto it = entries_.find(hash);
    if (it == entries_.end()) return false;
    out = it->second;
    return true;
}

void CallerCache::put(const std::string &hash, std::int64_t version, const Entry &entry) {
    std::lock_guard lock(mutex_);
    // Read under an older version: it may already be out of date.
    if (version != version_) return;
    // A full cache is emptied as a whole, so it never holds more than kMaxEntries and needs no
    // record of age.
    if (entries_.size() >= kMaxEntries) entries_.clear();
    entries_[hash] = entry;
}

// The queue holds the address of a local, valid because this call blocks until the writer releases
// the semaphore. Calling it from inside a job would block forever: the writer would be waiting for
// itself.
Reply Store::write(std::function<Reply(Db &)> job) {
    WriteJob w;
    w.run = std::move(job);
    {
        std::lock_guard lock(queueMutex_);
        queue_.push_back(&w);
    }
    queueWake_.notify_one();
    w.done.acquire();
    if (w.error) std::rethrow_exception(w.error);
    return std::move(w.reply);
}

// The job is on the heap and belongs to the writer once queued. done must not be empty: the writer
// recognises a submitted job, and deletes it, by that callback.
void Store::submit(std::function<Reply(Db &)> job,
                   std::function<void(Reply, std::exception_ptr)> done) {
    auto *w = new WriteJob;
    w->run = std::move(job);
    w->then = std::move(done);
    {
        std::lock_guard lock(queueMutex_);
        queue_.push_back(w);
    }
    queueWake_.notify_one();
}

namespace {
// Not a limit: with 3 jobs queued the writer yields once before taking them, with 40 it takes all
// 40 at once.
constexpr size_t kBatchHint = 16;
}

void Store::writerLoop() {
    std::unique_ptr<Db> db;
    std::vector<WriteJob *> batch;
    for (;;) {
        {
            std::unique_lock lock(queueMutex_);
            queueWake_.wait(lock, [this] { return writerStopping_ || !queue_.empty(); });
            if (queue_.empty()) return; // stopping, nothing left to write
            if (queue_.size() < kBatchHint) {
                // Let requests already on their way join this commit: a commit
                // costs about as much as the writes of several jobs.
                lock.unlock();
                std::this_thread::yield();
                lock.lock();
            }
            batch.swap(queue_);
        }
        std::exception_ptr failed;
        try {
            if (!db) {
                db = std::make_unique<Db>(pool_.path());
                configure(*db, options_.busyTimeoutMs);
            }
            std::lock_guard lock(writeMutex_);
            WriteTx tx(*db);
            for (WriteJob *job : batch) {
                db->prepare("SAVEPOINT job").run();
                try {
                    // All jobs share this thread, so the zone is cleared to keep one job's setting
                    // from reaching the next.
                    setReplyZone(nullptr);
                    job->reply = job->run(*db);
                } catch (...) {
                    job->error = std::current_exception();
                }
                // Statements a job left mid-way would keep the savepoint busy.
                db->resetStatements();
                // A 404 is undone, a 403 with keepWrites stays, and a job that threw is undone
                // whatever its reply. ROLLBACK TO leaves the savepoint in place, so the RELEASE is
                // needed in both cases.
                if (job->error || (job->reply.status >= 300 && !job->reply.keepWrites))
                    db->prepare("ROLLBACK TO job").run();
                db->prepare("RELEASE job").run();
            }
            tx.commit();
        } catch (...) {
            failed = std::current_exception();
            db.reset(); // its transaction is rolled back; a fresh one next time
        }
        // Reached after the commit and with the write mutex released. A failed batch replaces even
        // the replies of jobs that had succeeded.
        for (WriteJob *job : batch) {
            if (failed) job->error = failed;
            if (job->then) {
                job->then(std::move(job->reply), job->error);
                delete job;
            } else {
                job->done.release(); // the job may be gone from here on
            }
        }
        batch.clear();
    }
}

std::int64_t newPlaceId(Db &db, const char *kind) {
    db.prepare("INSERT INTO places(kind) VALUES (?)").with(kind).run();
    return db.lastInsertId();
}

// The lookup and the insert are separate statements, so the caller must hold a write transaction
// across both. The new city takes its id from the places sequence.
std::int64_t cityId(Db &db, const std::string &name) {
    auto &find = db.prepare("SELECT id FROM cities WHERE name = ?");
    find.with(name);
    if (find.step()) {
        auto id = find.i64(0);
        find.reset();
        return id;
    }
    find.reset();
    auto id = newPlaceId(db, "city");
    db.prepare("INSERT INTO cities(id, name) VALUES (?, ?)").with(id, name).run();
    return id;
}

} // namespace ovra::server
