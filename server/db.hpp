// Thin SQLite layer: prepared statements only, values always bound.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace ovra::server {

class DbError : public std::runtime_error {
public:
    DbError(int code, const std::string &what) : std::runtime_error(what), code_(code) {}
    int code() const { return code_; }
    bool isConstraint() const;
    bool isBusy() const;

private:
    int code_;
};

class Statement {
public:
    Statement(sqlite3 *db, sqlite3_stmt *stmt) : db_(db), stmt_(stmt) {}
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &bind(int index, std::int64_t v);
    Statement &bind(int index, int v) { return bind(index, static_cast<std::int64_t>(v)); }
    Statement &bind(int index, double v);
    Statement &bind(int index, std::string_view v);
    Statement &bind(int index, const char *v) { return bind(index, std::string_view(v)); }
    Statement &bind(int index, const std::string &v) { return bind(index, std::string_view(v)); }
    Statement &bind(int index, std::nullptr_t);
    Statement &bindBlob(int index, const void *data, int size);
    template <typename T> Statement &bind(int index, const std::optional<T> &v) {
        if (v) return bind(index, *v);
        return bind(index, nullptr);
    }

    // Binds all arguments from index 1 on.
    template <typename... Args> Statement &with(const Args &...args) {
        int i = 1;
        (bind(i++, args), ...);
        return *this;
    }

    // Advances one row; false when done. Throws DbError on failure.
    bool step();
    // Runs to completion.
    void run();

    bool isNull(int col) const;
    std::int64_t i64(int col) const;
    double real(int col) const;
    std::string text(int col) const;
    std::optional<std::string> optText(int col) const;
    std::optional<std::int64_t> optI64(int col) const;
    std::string blob(int col) const;
    // Text of a column without a copy, valid until the next step; none for NULL.
    std::optional<std::string_view> view(int col) const;

    void reset();
    sqlite3_stmt *raw() const { return stmt_; }

private:
    sqlite3 *db_;
    sqlite3_stmt *stmt_;
};

// One connection with its own statement cache. Not thread-safe: one thread at a time.
class Db {
public:
    explicit Db(const std::string &path);
    ~Db();
    Db(const Db &) = delete;
    Db &operator=(const Db &) = delete;

    void exec(const std::string &sql);
    // Cached prepared statement, reset and with cleared bindings.
    Statement &prepare(const std::string &sql);
    std::int64_t lastInsertId() const;
    int changes() const;
    // Ends every statement left mid-way, so no read snapshot outlives a request.
    void resetAll();
    // Resets the statements left mid-way, leaving the transaction open.
    void resetStatements();
    sqlite3 *handle() const { return db_; }
    // How long a statement waits for another process's lock before failing busy.
    void setBusyTimeout(int ms);

private:
    sqlite3 *db_ = nullptr;
    std::unordered_map<std::string, std::unique_ptr<Statement>> cache_;
};

// Write transaction that takes the write lock up front; rolls back unless committed.
class WriteTx {
public:
    explicit WriteTx(Db &db);
    ~WriteTx();
    void commit();

private:
    Db &db_;
    bool done_ = false;
};

class ReadTx {
public:
    explicit ReadTx(Db &db);
    ~ReadTx();

private:
    Db &db_;
};

class DbPool;

class PooledDb {
public:
    PooledDb(DbPool &pool, std::unique_ptr<Db> db) : pool_(&pool), db_(std::move(db)) {}
    PooledDb(PooledDb &&) = default;
    ~PooledDb();
    Db &operator*() { return *db_; }
    Db *operator->() { return db_.get(); }

private:
    DbPool *pool_;
    std::unique_ptr<Db> db_;
};

// Connections are opened on demand and kept for reuse by later requests.
class DbPool {
public:
    explicit DbPool(std::string path) : path_(std::move(path)) {}
    PooledDb acquire();
    void release(std::unique_ptr<Db> db);
    const std::string &path() const { return path_; }
    // Run on every connection the pool opens from now on.
    void setOnOpen(std::function<void(Db &)> fn) { onOpen_ = std::move(fn); }

private:
    std::string path_;
    std::function<void(Db &)> onOpen_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Db>> free_;
};

} // namespace ovra::server
