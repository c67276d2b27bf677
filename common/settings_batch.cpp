/*
 * Holds one WriteTransaction on this thread's connection to a hive's store; without a connection
 * the pointer stays null, and Ok and Commit return false.
 */
#include "common/settings_batch.h"

#include "common/settings_db.h"

namespace mornbell {

SettingsBatch::SettingsBatch(Hive hive) {
    if (sqlite3* db = SettingsConnection(SettingsStorePath(hive))) {
        transaction_ = std::make_unique<WriteTransaction>(db);
    }
}

SettingsBatch::~SettingsBatch() = default;

bool SettingsBatch::Ok() const {
    return transaction_ != nullptr && transaction_->Ok();
}

bool SettingsBatch::Commit() {
    return Ok() && transaction_->Commit();
}

} // namespace mornbell
