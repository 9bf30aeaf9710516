#include "store.hpp"

#include <chrono>

#include "json_out.hpp"
#include "schema.hpp"

namespace ovra::server {

Reply jsonReply(int status, std::string body) {
    return Reply{status, std::move(body)};
}

Reply messageReply(int status, const std::string &text) {
    JsonOut j;
    j.beginObject().field("message", text).endObject();
    return Reply{status, j.take()};
}

Store::Store(const std::string &path, StoreOptions options)
    : options_(std::move(options)), pool_(path) {
    initSecurity();
    pool_.setOnOpen([](Db &db) { db.exec("PRAGMA wal_autocheckpoint = 0"); });
    {
        auto db = pool_.acquire();
        openSchema(*db);
    }
    checkpointer_ = std::thread([this] { checkpointLoop(); });
}

Store::~Store() {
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
        lock.unlock();
        try {
            if (!db) db = std::make_unique<Db>(pool_.path());
            db->exec("PRAGMA wal_checkpoint(PASSIVE)");
        } catch (const std::exception &) {
            db.reset(); // tried again on the next round
        }
        lock.lock();
    }
}

std::int64_t newPlaceId(Db &db, const char *kind) {
    db.prepare("INSERT INTO places(kind) VALUES (?)").with(kind).run();
    return db.lastInsertId();
}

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
