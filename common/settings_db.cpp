#include "common/settings_db.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>

namespace mornbell {
namespace {

struct ConnectionCache {
    std::map<std::string, sqlite3*> connections;
    pid_t owner = getpid();
    ~ConnectionCache() {
        if (owner != getpid()) {
            return;
        }
        for (auto& [file, db] : connections) {
            sqlite3_close_v2(db);
        }
    }
};

bool MakeParentFolders(const std::string& file) {
    for (size_t pos = file.find('/', 1); pos != std::string::npos; pos = file.find('/', pos + 1)) {
        std::string dir = file.substr(0, pos);
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

const char* const kSchema = "PRAGMA journal_mode=WAL;"
                            "CREATE TABLE IF NOT EXISTS keys("
                            "  path TEXT PRIMARY KEY COLLATE NOCASE) WITHOUT ROWID;"
                            "CREATE TABLE IF NOT EXISTS vals("
                            "  key TEXT NOT NULL COLLATE NOCASE,"
                            "  name TEXT NOT NULL COLLATE NOCASE,"
                            "  type INTEGER NOT NULL,"
                            "  data BLOB,"
                            "  PRIMARY KEY(key, name)) WITHOUT ROWID;";

sqlite3* OpenDatabase(const std::string& file) {
    if (!MakeParentFolders(file)) {
        return nullptr;
    }
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    chmod(file.c_str(), 0600);
    // Several programs share the store; a writer waits for another instead
    // of failing, and every commit reaches the disk before it returns.
    sqlite3_busy_timeout(db, 15000);
    sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    return db;
}

} // namespace

sqlite3* SettingsConnection(const std::string& file) {
    thread_local ConnectionCache cache;
    // A connection must not be used across fork(): a child starts afresh and
    // leaves the parent's handles alone.
    if (cache.owner != getpid()) {
        cache.connections.clear();
        cache.owner = getpid();
    }
    auto it = cache.connections.find(file);
    if (it != cache.connections.end()) {
        return it->second;
    }
    sqlite3* db = OpenDatabase(file);
    if (db != nullptr) {
        cache.connections.emplace(file, db);
    }
    return db;
}

Statement::Statement(sqlite3* db, const char* sql) {
    if (db != nullptr && sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

Statement& Statement::Bind(int index, const std::string& text) {
    if (stmt_) {
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }
    return *this;
}

Statement& Statement::Bind(int index, int64_t value) {
    if (stmt_) {
        sqlite3_bind_int64(stmt_, index, value);
    }
    return *this;
}

Statement& Statement::BindBlob(int index, const void* data, int size) {
    if (stmt_) {
        sqlite3_bind_blob(stmt_, index, data, size, SQLITE_TRANSIENT);
    }
    return *this;
}

int Statement::Step() {
    return stmt_ ? sqlite3_step(stmt_) : SQLITE_MISUSE;
}

std::string Statement::ColumnText(int col) const {
    const void* p = sqlite3_column_blob(stmt_, col);
    int n = sqlite3_column_bytes(stmt_, col);
    return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

int64_t Statement::ColumnInt(int col) const {
    return sqlite3_column_int64(stmt_, col);
}
const void* Statement::ColumnBlob(int col) const {
    return sqlite3_column_blob(stmt_, col);
}
int Statement::ColumnBytes(int col) const {
    return sqlite3_column_bytes(stmt_, col);
}

} // namespace mornbell
