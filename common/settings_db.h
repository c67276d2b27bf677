#pragma once

#include "common/settings_key.h"

#include <sqlite3.h>

#include <string>

namespace mornbell {

// A connection to one settings database, kept per thread and per file so that
// each thread uses its own handle. Returns nullptr when the file cannot be
// opened or created for writing: it is read-only by its mode, or the disk
// has no room for what SQLite needs to write.
sqlite3* SettingsConnection(const std::string& file);

// A connection for reading: the writing one when it opens, else one that
// only reads, which needs no free space. Returns nullptr when the file
// cannot be read at all (missing and not creatable, not a database).
sqlite3* SettingsReadConnection(const std::string& file);

// What the store at `file` allows now; `detail` gets SQLite's or the
// system's reason when it is not writable.
StoreAccess SettingsStoreAccess(const std::string& file, std::string* detail = nullptr);

// Runs `fn` inside BEGIN IMMEDIATE ... COMMIT; rolls back when fn returns false
// or a statement fails. Inside a transaction already open on `db` (a
// SettingsBatch), `fn` runs in a savepoint of it instead, so that its writes
// go or stay together and reach the disk with the batch.
template <typename Fn> bool InWriteTransaction(sqlite3* db, Fn&& fn) {
    bool nested = sqlite3_get_autocommit(db) == 0;
    if (sqlite3_exec(db, nested ? "SAVEPOINT write_step" : "BEGIN IMMEDIATE", nullptr, nullptr,
                     nullptr) != SQLITE_OK) {
        return false;
    }
    const char* undo = nested ? "ROLLBACK TO write_step; RELEASE write_step" : "ROLLBACK";
    if (!fn()) {
        sqlite3_exec(db, undo, nullptr, nullptr, nullptr);
        return false;
    }
    if (sqlite3_exec(db, nested ? "RELEASE write_step" : "COMMIT", nullptr, nullptr, nullptr) !=
        SQLITE_OK) {
        sqlite3_exec(db, undo, nullptr, nullptr, nullptr);
        return false;
    }
    return true;
}

// Whether the store at `file` is not there at all: nothing is set in it.
bool SettingsStoreMissing(const std::string& file);

// A prepared statement that finalises itself.
class Statement {
public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Ok() const { return stmt_ != nullptr; }
    Statement& Bind(int index, const std::string& text);
    Statement& Bind(int index, int64_t value);
    Statement& BindBlob(int index, const void* data, int size);
    int Step();
    bool Run() { return Step() == SQLITE_DONE; }
    std::string ColumnText(int col) const;
    int64_t ColumnInt(int col) const;
    const void* ColumnBlob(int col) const;
    int ColumnBytes(int col) const;

private:
    sqlite3_stmt* stmt_ = nullptr;
};

} // namespace mornbell
