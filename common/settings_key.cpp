/*
 * Keeps a tree of keys with typed values in one SQLite file per hive. The helpers at the top look
 * up the store's path, get this thread's connection for it and run the SQL on the tables keys and
 * vals; CSettingsKey turns their results into 1 or 0 and keeps the reason in lastError_. An open
 * CSettingsKey holds just a hive and a normalised path, not a connection or a lock, so Open must
 * succeed before its value methods work, and the key can still vanish between two calls.
 */
#include "common/settings_key.h"

#include "common/number_text.h"
#include "common/own_lines.h"
#include "common/settings_db.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace mornbell {
namespace {

// These numbers are written to the type column, so they belong to the file format: with other
// numbers, values already stored would no longer be recognised.
constexpr int64_t kTypeString = 1;
constexpr int64_t kTypeDword = 4;
constexpr uint32_t kInvalidParameter = 87;

// Guards g_storePaths, where index 0 is the current user's store and 1 the other hive's. An empty
// entry means the default place.
std::mutex g_pathMutex;
std::string g_storePaths[2];

std::string DefaultUserStore() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // Only an absolute XDG_CONFIG_HOME counts; when it is unset, empty or relative, .config under
    // HOME is used.
    if (config != nullptr && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home != nullptr ? home : "") + "/.config";
    }
    return base + "/Kestrowan/settings.sqlite3";
}

// Reads need no writing connection: a read-only or full store still reads.
sqlite3* Db(Hive hive) {
    return SettingsReadConnection(SettingsStorePath(hive));
}

sqlite3* WriteDb(Hive hive) {
    return SettingsConnection(SettingsStorePath(hive));
}

// Why a write found no connection: a store that still reads refuses it.
uint32_t NoWriter(Hive hive) {
    return Db(hive) != nullptr ? kSettingsAccessDenied : kSettingsStoreFailure;
}

// 1: the key exists, 0: it does not, -1: the store could not tell.
int KeyRowState(sqlite3* db, const std::string& path) {
    Statement st(db, "SELECT 1 FROM keys WHERE path = ?1");
    st.Bind(1, path);
    // A statement that could not be prepared steps to SQLITE_MISUSE, so it ends as -1 too.
    int rc = st.Step();
    return rc == SQLITE_ROW ? 1 : rc == SQLITE_DONE ? 0 : -1;
}

bool KeyRowExists(sqlite3* db, const std::string& path) {
    return KeyRowState(db, path) == 1;
}

// Reads one value; returns false when absent or on a store failure.
bool ReadValue(Hive hive, const std::string& key, const std::string& name, int64_t& type,
               std::string& data, uint32_t& error) {
    sqlite3* db = Db(hive);
    if (db == nullptr) {
        error = kSettingsStoreFailure;
        return false;
    }
    Statement st(db, "SELECT type, data FROM vals WHERE key = ?1 AND name = ?2");
    st.Bind(1, key).Bind(2, name);
    int rc = st.Step();
    if (rc == SQLITE_ROW) {
        type = st.ColumnInt(0);
        // Copied by length, so zero bytes inside a stored number survive, and the data outlives
        // the statement.
        data = st.ColumnText(1);
        return true;
    }
    error = rc == SQLITE_DONE ? kSettingsNotFound : kSettingsStoreFailure;
    return false;
}

// Stores one value, but only while its key exists: a key deleted by another
// program stays deleted instead of coming back half.
uint32_t StoreValue(Hive hive, const std::string& key, const std::string& name, int64_t type,
                    const void* data, int size) {
    sqlite3* db = WriteDb(hive);
    if (db == nullptr) {
        return NoWriter(hive);
    }
    Statement st(db, "INSERT INTO vals(key, name, type, data) "
                     "SELECT ?1, ?2, ?3, ?4 WHERE EXISTS (SELECT 1 FROM keys WHERE path = ?1) "
                     "ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = "
                     "excluded.data");
    // The key check and the write are one statement, so no other program can delete the key
    // between them. An existing value loses its old type as well as its data, so a string may
    // replace a number.
    st.Bind(1, key).Bind(2, name).Bind(3, type).BindBlob(4, data, size);
    if (!st.Run()) {
        return kSettingsStoreFailure;
    }
    // Overwriting a value with equal data still counts as a change, so zero can only mean that the
    // key was not there.
    return sqlite3_changes(db) > 0 ? kSettingsOk : kSettingsNotFound;
}

} // namespace

// Keys look the path up on each call, so a new path also applies to those already open. An empty
// path brings the default back.
void SetSettingsStorePath(Hive hive, const std::string& file) {
    std::lock_guard lock(g_pathMutex);
    g_storePaths[hive == Hive::CurrentUser ? 0 : 1] = file;
}

std::string SettingsStorePath(Hive hive) {
    std::lock_guard lock(g_pathMutex);
    const std::string& set = g_storePaths[hive == Hive::CurrentUser ? 0 : 1];
    if (!set.empty()) {
        return set;
    }
    std::string user = DefaultUserStore();
    if (hive == Hive::CurrentUser) {
        return user;
    }
    // The machine store lies beside the user's. The name cut off here must stay the same as the
    // one DefaultUserStore appends.
    return user.substr(0, user.size() - strlen("settings.sqlite3")) + "machine.sqlite3";
}

bool SettingsStoreExists(Hive hive) {
    struct stat st {};
    // Only ENOENT counts as no store. A link is not followed, so one that leads nowhere still
    // exists, and so does a path that cannot be examined.
    return lstat(SettingsStorePath(hive).c_str(), &st) == 0 || errno != ENOENT;
}

StoreAccess CheckSettingsStore(Hive hive, std::string* detail) {
    return SettingsStoreAccess(SettingsStorePath(hive), detail);
}

// Empty when the store can be written; otherwise a sentence for the user, with the system's or
// SQLite's reason in brackets if there is one.
std::string SettingsStoreProblem(Hive hive) {
    std::string detail;
    StoreAccess access = CheckSettingsStore(hive, &detail);
    if (access == StoreAccess::Writable) {
        return {};
    }
    std::string text =
        OwnText(access == StoreAccess::ReadOnly ? kLineStoreReadOnly : kLineStoreNotOpened,
                {SettingsStorePath(hive)});
    return detail.empty() ? text : text + " (" + detail + ")";
}

long RootNumber(const std::string& name) {
    CSettingsKey root;
    return root.Open(Hive::CurrentUser, kSettingsRoot) ? root.Number(name) : 0;
}

// Gives each key one spelling: slashes become backslashes, runs shrink to one, and those at either
// end go, so "/Mail//Box/" becomes "Mail\Box". Letter case is kept, since the tables compare
// without it. A path of separators alone becomes empty, which names no key.
std::string NormaliseKeyPath(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        char d = c == '/' ? '\\' : c;
        if (d == '\\' && (out.empty() || out.back() == '\\')) {
            continue;
        }
        out += d;
    }
    while (!out.empty() && out.back() == '\\') {
        out.pop_back();
    }
    return out;
}

CSettingsKey::~CSettingsKey() {
    Close();
}

// Returns 0 so that a method can record its error and leave in one statement. Successful calls
// reset lastError_ but do not touch the caller's slot, which therefore means something only after
// a 0.
int CSettingsKey::Fail(uint32_t code, uint32_t* errorSlot) {
    lastError_ = code;
    if (errorSlot != nullptr) {
        *errorSlot = code;
    }
    return 0;
}

// The old key is closed first, so a failed Open leaves the object without a key even if it held
// one before.
int CSettingsKey::Open(Hive hive, const std::string& path) {
    Close();
    std::string key = NormaliseKeyPath(path);
    sqlite3* db = Db(hive);
    if (db == nullptr) {
        return Fail(kSettingsStoreFailure, nullptr);
    }
    // A store that fails to answer is a failure, never an absent key:
    // callers such as the security lock treat absence as "nothing set".
    int state = key.empty() ? 0 : KeyRowState(db, key);
    if (state < 0) {
        return Fail(kSettingsStoreFailure, nullptr);
    }
    if (state == 0) {
        return Fail(kSettingsNotFound, nullptr);
    }
    open_ = true;
    hive_ = hive;
    path_ = key;
    lastError_ = kSettingsOk;
    return 1;
}

// Trying Open first means that an existing key needs no write and opens on a read-only store too.
// CreateKey does not touch this object, so a second Open has to set its state.
int CSettingsKey::OpenOrCreate(Hive hive, const std::string& path) {
    if (Open(hive, path)) {
        return 1;
    }
    if (!CreateKey(hive, path)) {
        return Fail(kSettingsStoreFailure, nullptr);
    }
    return Open(hive, path);
}

int CSettingsKey::Close() {
    if (!open_) {
        return 0;
    }
    open_ = false;
    path_.clear();
    return 1;
}

// The buffer is emptied before the first check, so a failed read never leaves old text in it.
int CSettingsKey::ReadString(const std::string& name, std::string& buffer, size_t capacity,
                             uint32_t* errorSlot) {
    buffer.clear();
    if (!open_) {
        return Fail(kSettingsNoKeyOpen, errorSlot);
    }
    int64_t type = 0;
    std::string data;
    uint32_t error = kSettingsOk;
    if (!ReadValue(hive_, path_, name, type, data, error)) {
        return Fail(error, errorSlot);
    }
    if (type != kTypeString) {
        return Fail(kSettingsNotFound, errorSlot);
    }
    // The stored size counts the terminating zero; a value that does not fit
    // the caller's buffer reads as absent.
    if (data.size() + 1 > capacity) {
        // A capacity of 4 takes "abc" (3 + 1) but not "abcd". Nothing is cut short to fit.
        return Fail(kSettingsMoreData, errorSlot);
    }
    buffer = std::move(data);
    lastError_ = kSettingsOk;
    return 1;
}

// Unlike ReadString, this leaves the output alone on failure, so a default put there beforehand
// stays.
int CSettingsKey::ReadDword(const std::string& name, uint32_t& valueOut, uint32_t* errorSlot) {
    if (!open_) {
        return Fail(kSettingsNoKeyOpen, errorSlot);
    }
    int64_t type = 0;
    std::string data;
    uint32_t error = kSettingsOk;
    if (!ReadValue(hive_, path_, name, type, data, error)) {
        return Fail(error, errorSlot);
    }
    // The length check also keeps the four byte reads below inside the data.
    if (type != kTypeDword || data.size() != 4) {
        return Fail(kSettingsMoreData, errorSlot);
    }
    const auto* b = reinterpret_cast<const unsigned char*>(data.data());
    // Lowest byte first, as WriteDword stores it, whatever the machine's own order: 2C 01 00 00
    // gives 44 + 1 * 256 = 300.
    valueOut = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    lastError_ = kSettingsOk;
    return 1;
}

int CSettingsKey::ReadText(const std::string& name, std::string& textOut) {
    return ReadString(name, textOut, kTextCapacity);
}

int CSettingsKey::WriteString(const std::string& name, const std::string& text,
                              uint32_t* errorSlot) {
    if (!open_) {
        return Fail(kSettingsNoKeyOpen, errorSlot);
    }
    // A text value ends at its first zero; refuse instead of storing less
    // than the caller gave.
    if (text.find('\0') != std::string::npos) {
        return Fail(kInvalidParameter, errorSlot);
    }
    uint32_t error =
        StoreValue(hive_, path_, name, kTypeString, text.data(), static_cast<int>(text.size()));
    if (error != kSettingsOk) {
        return Fail(error, errorSlot);
    }
    lastError_ = kSettingsOk;
    lastSizeHint_ = 2000;
    return 1;
}

int CSettingsKey::WriteDword(const std::string& name, uint32_t value, uint32_t* errorSlot) {
    if (!open_) {
        return Fail(kSettingsNoKeyOpen, errorSlot);
    }
    unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                          static_cast<unsigned char>(value >> 16),
                          static_cast<unsigned char>(value >> 24)};
    uint32_t error = StoreValue(hive_, path_, name, kTypeDword, b, 4);
    if (error != kSettingsOk) {
        return Fail(error, errorSlot);
    }
    lastError_ = kSettingsOk;
    lastSizeHint_ = 4;
    return 1;
}

int CSettingsKey::DeleteValue(const std::string& name) {
    if (!open_) {
        return Fail(kSettingsNoKeyOpen, nullptr);
    }
    sqlite3* db = WriteDb(hive_);
    if (db == nullptr) {
        return Fail(NoWriter(hive_), nullptr);
    }
    Statement st(db, "DELETE FROM vals WHERE key = ?1 AND name = ?2");
    st.Bind(1, path_).Bind(2, name);
    if (!st.Run()) {
        return Fail(kSettingsStoreFailure, nullptr);
    }
    // The count belongs to the connection's latest change, so it has to be read before another
    // statement writes. Zero means that there was no such value, which is reported apart from a
    // store failure.
    if (sqlite3_changes(db) == 0) {
        return Fail(kSettingsNotFound, nullptr);
    }
    lastError_ = kSettingsOk;
    return 1;
}

// Works for string values only, up to kRenameCapacity. The new name is written before the old one
// is deleted, so a failure in between leaves the text under both names instead of losing it. A
// value already under the new name is replaced.
int CSettingsKey::RenameValue(const std::string& oldName, const std::string& newName) {
    std::string text;
    if (!ReadString(oldName, text, kRenameCapacity)) {
        return 0;
    }
    if (!WriteString(newName, text)) {
        return 0;
    }
    return DeleteValue(oldName);
}

int CSettingsKey::ListValueNames(std::vector<std::string>& names) {
    names.clear();
    if (!open_) {
        return Fail(kSettingsNoKeyOpen, nullptr);
    }
    Statement st(Db(hive_), "SELECT name FROM vals WHERE key = ?1 ORDER BY name COLLATE NOCASE");
    st.Bind(1, path_);
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW) {
        names.push_back(st.ColumnText(0));
    }
    // Without a connection the first step gives SQLITE_MISUSE and ends up here as a failure. Names
    // read before an error stay in the list, so only a result of 1 means that it is complete.
    return rc == SQLITE_DONE ? 1 : Fail(kSettingsStoreFailure, nullptr);
}

int CSettingsKey::ListSubkeys(std::vector<std::string>& names) {
    names.clear();
    if (!open_) {
        return Fail(kSettingsNoKeyOpen, nullptr);
    }
    // Direct children only: "path\name" with no further backslash.
    Statement st(Db(hive_), "SELECT substr(path, length(?1) + 2) FROM keys "
                            "WHERE substr(path, 1, length(?1) + 1) = ?1 || '\\' COLLATE NOCASE "
                            "AND instr(substr(path, length(?1) + 2), '\\') = 0 "
                            "ORDER BY path COLLATE NOCASE");
    // For "Mail" (4 characters), "Mail\Box" matches on its first 5 and yields "Box" from position
    // 6. "Mail\Box\In" leaves "Box\In", whose backslash rules it out, and "Mailing" already fails
    // at the fifth character.
    st.Bind(1, path_);
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW) {
        names.push_back(st.ColumnText(0));
    }
    return rc == SQLITE_DONE ? 1 : Fail(kSettingsStoreFailure, nullptr);
}

// An empty result can be an empty value or a failed read; lastError_ tells them apart.
std::string CSettingsKey::Text(const std::string& name) {
    std::string text;
    ReadString(name, text, kValueCapacity);
    return text;
}

// Parses the value's text, so a value stored by WriteDword is not seen here: ReadString refuses
// its type and the text is empty.
long CSettingsKey::Number(const std::string& name) {
    return ParseLeadingNumber(Text(name));
}

// Succeeds for a key that already exists as well. The path is stored with all its parents, or not
// at all.
int CSettingsKey::CreateKey(Hive hive, const std::string& path) {
    std::string key = NormaliseKeyPath(path);
    sqlite3* db = WriteDb(hive);
    if (db == nullptr || key.empty()) {
        return 0;
    }
    bool ok = InWriteTransaction(db, [&] {
        // Each turn inserts one prefix: "Mail\Box\In" adds "Mail", then "Mail\Box", then the whole
        // path once no backslash is left and pos is npos. Without the parents' rows, ListSubkeys
        // could not lead down to the new key. Rows already there are ignored.
        for (size_t pos = 0;;) {
            pos = key.find('\\', pos + 1);
            Statement st(db, "INSERT OR IGNORE INTO keys(path) VALUES (?1)");
            st.Bind(1, key.substr(0, pos));
            if (!st.Run()) {
                return false;
            }
            if (pos == std::string::npos) {
                return true;
            }
        }
    });
    return ok ? 1 : 0;
}

// Gives 0 for an empty path, a store that cannot be written, a key with subkeys and a key that
// does not exist.
int CSettingsKey::DeleteKey(Hive hive, const std::string& path) {
    std::string key = NormaliseKeyPath(path);
    sqlite3* db = WriteDb(hive);
    if (db == nullptr || key.empty()) {
        return 0;
    }
    bool found = false;
    bool ok = InWriteTransaction(db, [&] {
        // A key with subkeys is not deleted: its subkeys go first.
        Statement sub(db, "SELECT 1 FROM keys WHERE substr(path, 1, length(?1) + 1) = ?1 || '\\' "
                          "COLLATE NOCASE LIMIT 1");
        sub.Bind(1, key);
        if (sub.Step() == SQLITE_ROW) {
            return false;
        }
        Statement del(db, "DELETE FROM keys WHERE path = ?1");
        del.Bind(1, key);
        if (!del.Run()) {
            return false;
        }
        // Taken now, because the next DELETE replaces the count. A missing key does not stop the
        // transaction; `found` alone reports it.
        found = sqlite3_changes(db) > 0;
        // The values go in the same transaction; left behind, they would reappear once a key of
        // this name was created again.
        Statement vals(db, "DELETE FROM vals WHERE key = ?1");
        vals.Bind(1, key);
        return vals.Run();
    });
    return ok && found ? 1 : 0;
}

// A store that fails to answer gives 0 here as well; where that matters, Open reports the two
// cases with different errors.
int CSettingsKey::KeyExists(Hive hive, const std::string& path) {
    sqlite3* db = Db(hive);
    return db != nullptr && KeyRowExists(db, NormaliseKeyPath(path)) ? 1 : 0;
}

int CSettingsKey::ReadStringOnce(const std::string& name, std::string& textOut,
                                 const std::string& path, Hive hive) {
    CSettingsKey key;
    std::string text;
    if (!key.Open(hive, path) || !key.ReadString(name, text, kOnceCapacity)) {
        return 0;
    }
    // Read into a local first, because ReadString empties its buffer: on failure the caller's text
    // stays as it was.
    textOut = std::move(text);
    return 1;
}

// Does not create the key: writing under a missing one gives 0.
int CSettingsKey::WriteStringOnce(const std::string& name, const std::string& text,
                                  const std::string& path, Hive hive) {
    CSettingsKey key;
    return key.Open(hive, path) && key.WriteString(name, text) ? 1 : 0;
}

} // namespace mornbell
