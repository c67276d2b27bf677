#pragma once

#include "common/folder_journal.h"
#include "reminders/clock.h"
#include "reminders/reminder.h"
#include "reminders/reminder_files.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace mornbell::reminders {

// Records read before, each with the identity its file had (device, inode,
// size, modification and change times): a refresh reads again only the
// files that changed since, so one new reminder costs a stat per file, not
// a read. Only records whose decoding does not depend on the time of the
// read are kept (complete ones of version 1.5 or later).
class ReminderReadCache {
public:
    // LoadReminder, from the cache while the file is unchanged.
    bool Load(const std::string& path, CReminder& record, const Clock& clock,
              ReminderRead* how = nullptr);
    // ListReminders through the cache; forgets the files no longer there.
    std::vector<ListedReminder> List(const std::string& folder, const Clock& clock);
    // Where a journal vouches for the folder, a file it does not name is
    // taken from the cache without looking at it again. Attach the journal
    // before the files are read.
    void UseJournal(const std::string& folder, FolderJournal* journal);

private:
    struct Identity {
        unsigned long long device = 0;
        unsigned long long inode = 0;
        long long size = -1;
        long long modified = 0;
        long long changed = 0;
        bool operator==(const Identity&) const = default;
    };
    struct Entry {
        Identity identity;
        CReminder record;
    };
    static std::optional<Identity> IdentityOf(const std::string& path);

    std::unordered_map<std::string, Entry> entries_;
    std::string journalFolder_;
    FolderJournal* journal_ = nullptr;
};

} // namespace mornbell::reminders
