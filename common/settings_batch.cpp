#include "common/settings_batch.h"

#include "common/settings_db.h"

namespace mornbell {

SettingsBatch::SettingsBatch(Hive hive) {
    sqlite3* db = SettingsConnection(SettingsStorePath(hive));
    if (db == nullptr) {
        return;
    }
    nested_ = sqlite3_get_autocommit(db) == 0;
    if (sqlite3_exec(db, nested_ ? "SAVEPOINT batch" : "BEGIN IMMEDIATE", nullptr, nullptr,
                     nullptr) == SQLITE_OK) {
        db_ = db;
    }
}

SettingsBatch::~SettingsBatch() {
    if (db_ != nullptr) {
        sqlite3_exec(db_, nested_ ? "ROLLBACK TO batch; RELEASE batch" : "ROLLBACK", nullptr,
                     nullptr, nullptr);
    }
}

bool SettingsBatch::Commit() {
    if (db_ == nullptr) {
        return false;
    }
    sqlite3* db = db_;
    if (sqlite3_exec(db, nested_ ? "RELEASE batch" : "COMMIT", nullptr, nullptr, nullptr) !=
        SQLITE_OK) {
        return false; // the destructor rolls back
    }
    db_ = nullptr;
    return true;
}

} // namespace mornbell
