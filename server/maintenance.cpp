#include "maintenance.hpp"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace ovra::server {

namespace {

struct CloseDb {
    void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
};
using DbHandle = std::unique_ptr<sqlite3, CloseDb>;

DbHandle open(const std::string &path, int flags) {
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    DbHandle db(raw);
    if (rc != SQLITE_OK)
        throw std::runtime_error("cannot open " + path + ": " +
                                 (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
    // A server holding the write lock is waited for, a little at a time.
    sqlite3_busy_timeout(db.get(), 5000);
    return db;
}

} // namespace

void backupDatabase(const std::string &from, const std::string &to) {
    if (!std::filesystem::exists(from)) throw std::runtime_error(from + " does not exist");
    // Read and written as the servers do, so that a database in WAL mode opens
    // whether or not a server runs beside it; nothing is written to it.
    DbHandle source = open(from, SQLITE_OPEN_READWRITE);
    const std::string part = to + ".part";
    std::filesystem::remove(part);
    {
        DbHandle copy = open(part, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        sqlite3_backup *b = sqlite3_backup_init(copy.get(), "main", source.get(), "main");
        if (!b) throw std::runtime_error("cannot copy " + from + ": " + sqlite3_errmsg(copy.get()));
        int rc = SQLITE_OK;
        // Pages a few at a time: a writer between two steps makes the copy start again
        // from a consistent state, and waits between steps stay short.
        do {
            rc = sqlite3_backup_step(b, 1024);
            if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(50);
        } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
        sqlite3_backup_finish(b);
        if (rc != SQLITE_DONE) {
            const std::string why = sqlite3_errstr(rc);
            copy.reset();
            std::filesystem::remove(part);
            throw std::runtime_error("copy of " + from + " failed: " + why);
        }
        // One file, whatever the source's journal: the copy is not in WAL mode.
        char *error = nullptr;
        if (sqlite3_exec(copy.get(), "PRAGMA journal_mode = DELETE", nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string why = error ? error : "unknown";
            sqlite3_free(error);
            throw std::runtime_error("copy of " + from + " failed: " + why);
        }
    }
    std::filesystem::rename(part, to);
}

std::vector<std::string> checkDatabase(const std::string &path) {
    if (!std::filesystem::exists(path)) throw std::runtime_error(path + " does not exist");
    DbHandle db = open(path, SQLITE_OPEN_READWRITE);
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(db.get(), "PRAGMA integrity_check", -1, &raw, nullptr) != SQLITE_OK)
        throw std::runtime_error(path + " cannot be read as a database: " + sqlite3_errmsg(db.get()));
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> st(raw, &sqlite3_finalize);
    std::vector<std::string> problems;
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(st.get(), 0));
        const std::string line = text ? text : "";
        if (line != "ok") problems.push_back(line);
    }
    if (rc != SQLITE_DONE) problems.push_back(sqlite3_errmsg(db.get()));
    return problems;
}

} // namespace ovra::server
