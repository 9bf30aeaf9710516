/*
 * Wraps SQLite connections, cached statements, transactions and a connection pool, turning
 * failures into DbError. A request acquires a connection, opens a transaction on it, prepares,
 * binds and steps statements, and the destructors then end the transaction and hand the connection
 * back. Statements belong to their connection's cache, so references to them must not outlive it.
 * Parameters count from 1, result columns from 0.
 */
#include "db.hpp"

#include <sqlite3.h>

namespace ovra::server {

bool DbError::isConstraint() const {
    // The low byte is the primary code, so extended codes match too: 2067, a unique violation,
    // masks to 19, SQLITE_CONSTRAINT.
    return (code_ & 0xff) == SQLITE_CONSTRAINT;
}
bool DbError::isBusy() const {
    return (code_ & 0xff) == SQLITE_BUSY || (code_ & 0xff) == SQLITE_LOCKED;
}

namespace {
[[noreturn]] void fail(sqlite3 *db, int rc) {
    throw DbError(rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}
void check(sqlite3 *db, int rc) {
    if (rc != SQLITE_OK) fail(db, rc);
}
} // namespace

Statement &Statement::bind(int index, std::int64_t v) {
    check(db_, sqlite3_bind_int64(stmt_, index, v));
    return *this;
}
Statement &Statement::bind(int index, double v) {
    check(db_, sqlite3_bind_double(stmt_, index, v));
    return *this;
}
Statement &Statement::bind(int index, std::string_view v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary string may be gone before the
    // statement is stepped.
    check(db_,
          sqlite3_bind_text(stmt_, index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
}
Statement &Statement::bind(int index, std::nullptr_t) {
    check(db_, sqlite3_bind_null(stmt_, index));
    return *this;
}
Statement &Statement::bindBlob(int index, const void *data, int size) {
    check(db_, sqlite3_bind_blob(stmt_, index, data, size, SQLITE_TRANSIENT));
    return *this;
}

bool Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Leaves the cached statement idle instead of stuck mid-way after the failure.
    sqlite3_reset(stmt_);
    fail(db_, rc);
}

void Statement::run() {
    while (step()) {
    }
}

bool Statement::isNull(int col) const {
    return sqlite3_column_type(stmt_, col) == SQLITE_NULL;
}
std::int64_t Statement::i64(int col) const {
    return sqlite3_column_int64(stmt_, col);
}
double Statement::real(int col) const {
    return sqlite3_column_double(stmt_, col);
}
std::string Statement::text(int col) const {
    // The text is fetched before its byte count, since the fetch may convert the value and change
    // its length. NULL reads as an empty string here; optText keeps the two apart.
    auto p = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, col));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col)))
             : std::string();
}
std::optional<std::string> Statement::optText(int col) const {
    if (isNull(col)) return std::nullopt;
    return text(col);
}
std::optional<std::int64_t> Statement::optI64(int col) const {
    if (isNull(col)) return std::nullopt;
    return i64(col);
}
std::optional<std::string_view> Statement::view(int col) const {
    if (isNull(col)) return std::nullopt;
    auto p = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, col));
    return std::string_view(p ? p : "",
                            p ? static_cast<size_t>(sqlite3_column_bytes(stmt_, col)) : 0);
}

std::string Statement::blob(int col) const {
    auto p = static_cast<const char *>(sqlite3_column_blob(stmt_, col));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col)))
             : std::string();
}
void Statement::reset() {
    sqlite3_reset(stmt_);
    // sqlite3_reset keeps the bindings. Clearing them makes a forgotten parameter NULL rather than
    // the value of the previous run.
    sqlite3_clear_bindings(stmt_);
}

void Db::setBusyTimeout(int ms) {
    sqlite3_busy_timeout(db_, ms);
}

Db::Db(const std::string &path) {
    int rc =
        sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite may hand back a handle even when opening fails. It carries the message, so that
        // is copied before the close, and the close is needed here because ~Db does not run when
        // the constructor throws.
        std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw DbError(rc, "cannot open database " + path + ": " + msg);
    }
    sqlite3_busy_timeout(db_, 10000);
    // SQLite keeps this setting per connection, so it is made on every open.
    exec("PRAGMA foreign_keys = ON");
    // NORMAL in WAL mode: a commit survives a crash of this process (the WAL is
    // in the OS cache), only a power loss may drop the last commits.
    exec("PRAGMA synchronous = NORMAL");
}

Db::~Db() {
    // Statements are finalized first, because sqlite3_close refuses a connection that still has
    // some.
    for (auto &[sql, st] : cache_)
        sqlite3_finalize(st->raw());
    cache_.clear();
    sqlite3_close(db_);
}

void Db::exec(const std::string &sql) {
    char *err = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        throw DbError(rc, msg);
    }
}

Statement &Db::prepare(const std::string &sql) {
    // The exact SQL text is the key. Preparing the same text again resets the one shared
    // statement, so it cannot be used for a nested loop over itself.
    auto it = cache_.find(sql);
    if (it != cache_.end()) {
        it->second->reset();
        return *it->second;
    }
    sqlite3_stmt *stmt = nullptr;
    check(db_, sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr));
    // The slot is made only once SQLite has accepted the text, so a failed prepare leaves no empty
    // entry behind.
    auto &slot = cache_[sql];
    slot = std::make_unique<Statement>(db_, stmt);
    return *slot;
}

std::int64_t Db::lastInsertId() const {
    return sqlite3_last_insert_rowid(db_);
}
int Db::changes() const {
    return sqlite3_changes(db_);
}

void Db::resetStatements() {
    for (sqlite3_stmt *st = sqlite3_next_stmt(db_, nullptr); st; st = sqlite3_next_stmt(db_, st))
        if (sqlite3_stmt_busy(st)) sqlite3_reset(st);
}

void Db::resetAll() {
    resetStatements();
    // Autocommit is off exactly while a transaction is open, so an idle connection skips the
    // rollback.
    if (!sqlite3_get_autocommit(db_)) {
        try {
            exec("ROLLBACK");
        } catch (...) {
            // deliberately empty: a connection SQLite already rolled back refuses it
        }
    }
}

WriteTx::WriteTx(Db &db) : db_(db) {
    // IMMEDIATE waits for the write lock here, rather than failing busy half-way when a read has
    // to turn into a write.
    db_.exec("BEGIN IMMEDIATE");
}
WriteTx::~WriteTx() {
    if (!done_) {
        try {
            db_.exec("ROLLBACK");
        } catch (...) {
            // deliberately empty: a destructor must not throw, and SQLite ends a
            // transaction it cannot roll back itself
        }
    }
}
void WriteTx::commit() {
    db_.exec("COMMIT");
    // Set only after COMMIT succeeds; if it throws, the destructor still rolls back.
    done_ = true;
}

ReadTx::ReadTx(Db &db) : db_(db) {
    // A plain BEGIN takes no lock yet; the first read fixes the snapshot.
    db_.exec("BEGIN");
}
ReadTx::~ReadTx() {
    try {
        db_.exec("COMMIT");
    } catch (...) {
        // deliberately empty: a read transaction has nothing to lose
    }
}

PooledDb::~PooledDb() {
    // A moved-from object holds no connection and returns nothing.
    if (db_ && pool_) pool_->release(std::move(db_));
}

PooledDb DbPool::acquire() {
    {
        // The lock covers only the free list. Opening a new connection happens outside it, so a
        // slow open does not hold up other threads.
        std::lock_guard lock(mutex_);
        if (!free_.empty()) {
            auto db = std::move(free_.back());
            free_.pop_back();
            return PooledDb(*this, std::move(db));
        }
    }
    auto db = std::make_unique<Db>(path_);
    if (onOpen_) onOpen_(*db);
    return PooledDb(*this, std::move(db));
}

void DbPool::release(std::unique_ptr<Db> db) {
    // Cleaned before it joins the free list, so the next user finds no open transaction or
    // half-read statement.
    db->resetAll();
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(db));
}

} // namespace ovra::server
