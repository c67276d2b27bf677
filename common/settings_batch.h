#pragma once

#include "common/settings_key.h"

#include <memory>

namespace mornbell {

class WriteTransaction;

// Gathers the settings writes of one task on this thread into a single
// transaction of a hive's store: they reach the disk with one sync, and go
// in all together or not at all. Writes made while it lives join it; a
// batch inside another joins the outer one. Other programs wait for the
// store until it ends, so a batch spans one short task, never a dialog.
class SettingsBatch {
public:
    explicit SettingsBatch(Hive hive);
    ~SettingsBatch(); // rolls back what was not committed
    SettingsBatch(const SettingsBatch&) = delete;
    SettingsBatch& operator=(const SettingsBatch&) = delete;

    // False when the store could not be opened for writing or locked.
    bool Ok() const;
    // Makes the writes lasting; false (and all undone) when that failed.
    bool Commit();

private:
    std::unique_ptr<WriteTransaction> transaction_;
};

} // namespace mornbell
