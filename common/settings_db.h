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

// A write transaction on `db`: BEGIN IMMEDIATE, or, inside a transaction
// already open on it (a SettingsBatch), a savepoint of that one, so that
// its writes go or stay together and reach the disk with the outer one.
// Rolled back unless committed.
class WriteTransaction {
public:
    explicit WriteTransaction(sqlite3* db);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    // False when it could not begin (the store is locked for too long).
    bool Ok() const { return db_ != nullptr; }
    // False, and everything undone, when the commit failed.
    bool Commit();

private:
    sqlite3* db_ = nullptr;
    bool nested_ = false;
};

// Runs `fn` inside a WriteTransaction; rolls back when fn returns false or
// a statement fails.
template <typename Fn> bool InWriteTransaction(sqlite3* db, Fn&& fn) {
    WriteTransaction t(db);
    return t.Ok() && fn() && t.Commit();
}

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
