#include "store.hpp"

#include "json_out.hpp"
#include "schema.hpp"

namespace ovra::server {

Reply jsonReply(int status, std::string body) { return Reply{status, std::move(body)}; }

Reply messageReply(int status, const std::string &text)
{
    JsonOut j;
    j.beginObject().field("message", text).endObject();
    return Reply{status, j.take()};
}

Store::Store(const std::string &path, StoreOptions options) : options_(std::move(options)), pool_(path)
{
    initSecurity();
    auto db = pool_.acquire();
    openSchema(*db);
}

std::int64_t newPlaceId(Db &db, const char *kind)
{
    db.prepare("INSERT INTO places(kind) VALUES (?)").with(kind).run();
    return db.lastInsertId();
}

std::int64_t cityId(Db &db, const std::string &name)
{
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
