#include "common/settings_db.h"

#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

namespace mornbell {
namespace {

// One file's connections on one thread: the writing one, or, while that
// cannot be opened, one that only reads.
struct Connections {
    sqlite3* writer = nullptr;
    sqlite3* reader = nullptr;
    std::string problem; // why the writer is missing
};

struct ConnectionCache {
    std::map<std::string, Connections> files;
    pid_t owner = getpid();
    ~ConnectionCache() {
        if (owner != getpid()) {
            return;
        }
        for (auto& [file, c] : files) {
            sqlite3_close_v2(c.writer);
            sqlite3_close_v2(c.reader);
        }
    }
};

ConnectionCache& Cache() {
    thread_local ConnectionCache cache;
    // A connection must not be used across fork(): a child starts afresh and
    // leaves the parent's handles alone.
    if (cache.owner != getpid()) {
        cache.files.clear();
        cache.owner = getpid();
    }
    return cache;
}

bool MakeParentFolders(const std::string& file) {
    for (size_t pos = file.find('/', 1); pos != std::string::npos; pos = file.find('/', pos + 1)) {
        std::string dir = file.substr(0, pos);
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

// One transaction for both tables: a new store reaches the disk once.
const char* const kSchema = "PRAGMA journal_mode=WAL;"
                            "BEGIN;"
                            "CREATE TABLE IF NOT EXISTS keys("
                            "  path TEXT PRIMARY KEY COLLATE NOCASE) WITHOUT ROWID;"
                            "CREATE TABLE IF NOT EXISTS vals("
                            "  key TEXT NOT NULL COLLATE NOCASE,"
                            "  name TEXT NOT NULL COLLATE NOCASE,"
                            "  type INTEGER NOT NULL,"
                            "  data BLOB,"
                            "  PRIMARY KEY(key, name)) WITHOUT ROWID;"
                            "COMMIT;";

// SQLite names a full disk only as an I/O error when its index cannot grow.
bool DiskIsFull(const std::string& file) {
    struct statvfs fs {};
    return statvfs(file.c_str(), &fs) == 0 && fs.f_bavail == 0;
}

std::string ErrorOf(sqlite3* db, const char* fallback) {
    return db != nullptr ? sqlite3_errmsg(db) : fallback;
}

// A new store is private from its first byte, and appears whole: it is made
// beside its place with its tables, without a sync per step, flushed once
// and linked into place. A store another program made meanwhile wins (a
// link never replaces), and this one is dropped. An existing store keeps
// the mode its owner gave it.
bool CreatePrivate(const std::string& file, std::string& problem) {
    size_t slash = file.rfind('/');
    std::string temp = (slash == std::string::npos ? std::string() : file.substr(0, slash + 1)) +
                       ".new-" + file.substr(slash + 1) + "-XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC); // mode 0600
    if (fd < 0) {
        problem = std::strerror(errno);
        return false;
    }
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(temp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                              nullptr) == SQLITE_OK &&
              sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) {
        problem = DiskIsFull(temp) ? std::strerror(ENOSPC) : ErrorOf(db, "cannot create");
    }
    // Closing copies the log into the file and removes it.
    ok = sqlite3_close_v2(db) == SQLITE_OK && ok;
    ok = ok && fsync(fd) == 0;
    if (ok && link(temp.c_str(), file.c_str()) != 0 && errno != EEXIST) {
        problem = std::strerror(errno);
        ok = false;
    }
    close(fd);
    for (const char* side : {"", "-wal", "-shm", "-journal"}) {
        unlink((temp + side).c_str());
    }
    if (ok) {
        SyncFolderOf(file);
    }
    return ok;
}

sqlite3* OpenWriter(const std::string& file, std::string& problem) {
    struct stat st {};
    if (stat(file.c_str(), &st) == 0) {
        // Read-only by its mode means read-only for us too, even where the
        // system would let us write (as root).
        if ((st.st_mode & S_IWUSR) == 0) {
            problem = "read-only file";
            return nullptr;
        }
    } else if (!MakeParentFolders(file) || !CreatePrivate(file, problem)) {
        if (problem.empty()) {
            problem = std::strerror(errno);
        }
        return nullptr;
    }
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        problem = ErrorOf(db, "cannot open");
        sqlite3_close_v2(db);
        return nullptr;
    }
    if (sqlite3_db_readonly(db, "main") == 1) {
        problem = "read-only file";
        sqlite3_close_v2(db);
        return nullptr;
    }
    // Several programs share the store; a writer waits for another instead
    // of failing, and every commit reaches the disk before it returns.
    sqlite3_busy_timeout(db, 15000);
    sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        problem = DiskIsFull(file) ? std::strerror(ENOSPC) : ErrorOf(db, "cannot prepare");
        sqlite3_close_v2(db);
        return nullptr;
    }
    return db;
}

std::string UriPath(const std::string& file) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file:";
    for (unsigned char c : file) {
        if (c == '%' || c == '?' || c == '#' || c <= 0x20 || c >= 0x7F) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

sqlite3* TryReader(const std::string& uri) {
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(uri.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 15000);
    if (sqlite3_exec(db, "SELECT count(*) FROM keys", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    return db;
}

sqlite3* OpenReader(const std::string& file) {
    struct stat st {};
    if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return nullptr;
    }
    std::string uri = UriPath(file);
    if (sqlite3* db = TryReader(uri + "?mode=ro")) {
        return db;
    }
    // A full disk leaves no room for the shared-memory index that WAL reads
    // need. Without a log of changes waiting to be copied back, the main
    // file holds every value, and can be read as an unchanging file.
    struct stat wal {};
    if (stat((file + "-wal").c_str(), &wal) == 0 && wal.st_size > 0) {
        return nullptr;
    }
    return TryReader(uri + "?mode=ro&immutable=1");
}

} // namespace

sqlite3* SettingsConnection(const std::string& file) {
    Connections& c = Cache().files[file];
    if (c.writer == nullptr) {
        c.problem.clear();
        c.writer = OpenWriter(file, c.problem);
        if (c.writer != nullptr && c.reader != nullptr) {
            sqlite3_close_v2(c.reader); // the writer reads from now on
            c.reader = nullptr;
        }
    }
    return c.writer;
}

sqlite3* SettingsReadConnection(const std::string& file) {
    Connections& c = Cache().files[file];
    if (c.writer != nullptr) {
        return c.writer;
    }
    if (c.reader != nullptr) {
        return c.reader;
    }
    if (SettingsConnection(file) != nullptr) {
        return c.writer;
    }
    c.reader = OpenReader(file);
    return c.reader;
}

WriteTransaction::WriteTransaction(sqlite3* db) {
    nested_ = sqlite3_get_autocommit(db) == 0;
    // Nested savepoints may share a name: each command takes the innermost.
    if (sqlite3_exec(db, nested_ ? "SAVEPOINT step" : "BEGIN IMMEDIATE", nullptr, nullptr,
                     nullptr) == SQLITE_OK) {
        db_ = db;
    }
}

WriteTransaction::~WriteTransaction() {
    if (db_ != nullptr) {
        sqlite3_exec(db_, nested_ ? "ROLLBACK TO step; RELEASE step" : "ROLLBACK", nullptr, nullptr,
                     nullptr);
    }
}

bool WriteTransaction::Commit() {
    if (db_ == nullptr || sqlite3_exec(db_, nested_ ? "RELEASE step" : "COMMIT", nullptr, nullptr,
                                       nullptr) != SQLITE_OK) {
        return false; // the destructor rolls back
    }
    db_ = nullptr;
    return true;
}

StoreAccess SettingsStoreAccess(const std::string& file, std::string* detail) {
    if (SettingsConnection(file) != nullptr) {
        return StoreAccess::Writable;
    }
    if (detail != nullptr) {
        *detail = Cache().files[file].problem;
    }
    return SettingsReadConnection(file) != nullptr ? StoreAccess::ReadOnly
                                                   : StoreAccess::Unavailable;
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
