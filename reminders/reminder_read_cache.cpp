/*
 * Keeps parsed records in memory so that unchanged reminder files need not be parsed again. Load
 * compares a file's identity with the one stored beside its record and reads the file only when
 * they differ. List goes further: when the journal can account for the folder, names it does not
 * report as changed are served without even a stat.
 */
#include "reminders/reminder_read_cache.h"

#include <sys/stat.h>

#include <unordered_set>

namespace mornbell::reminders {

// The change time is included because an edit can put the old modification time back, but not the
// change time.
std::optional<ReminderReadCache::Identity> ReminderReadCache::IdentityOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    Identity id;
    id.device = static_cast<unsigned long long>(st.st_dev);
    id.inode = static_cast<unsigned long long>(st.st_ino);
    id.size = static_cast<long long>(st.st_size);
    id.modified = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000ll + st.st_mtim.tv_nsec;
    id.changed = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000ll + st.st_ctim.tv_nsec;
    return id;
}

bool ReminderReadCache::Load(const std::string& path, CReminder& record, const Clock& clock,
                             ReminderRead* how) {
    // Taken before the read: a file replaced meanwhile differs next time.
    std::optional<Identity> id = IdentityOf(path);
    if (id) {
        auto it = entries_.find(path);
        if (it != entries_.end() && it->second.identity == *id) {
            record = it->second.record;
            if (how != nullptr) {
                *how = ReminderRead::Complete;
            }
            return true;
        }
    }
    ReminderRead result = ReminderRead::Complete;
    if (!LoadReminder(path, record, clock, &result)) {
        entries_.erase(path);
        return false;
    }
    if (how != nullptr) {
        *how = result;
    }
    // Only complete reads are stored, which is why a hit can report Complete and List can set
    // damaged to false. Other records are read afresh each time.
    if (id && result == ReminderRead::Complete && record.m_fVersion >= 1.5f) {
        entries_[path] = Entry{*id, record};
    } else {
        entries_.erase(path);
    }
    return true;
}

void ReminderReadCache::UseJournal(const std::string& folder, FolderJournal* journal) {
    journalFolder_ = folder;
    journal_ = journal;
    // What was read before the journal began may have changed unseen.
    entries_.clear();
}

std::vector<ListedReminder> ReminderReadCache::List(const std::string& folder, const Clock& clock) {
    std::unordered_set<std::string> changed;
    // The folder is compared first, so listing another folder does not take the journal's changes.
    const bool vouched =
        journal_ != nullptr && folder == journalFolder_ && journal_->TakeChanges(changed);
    std::vector<ListedReminder> out;
    std::unordered_map<std::string, Entry> before;
    // Entries move back only for files still listed; those of vanished files go away with the old
    // map.
    before.swap(entries_);
    for (std::string& path : ListReminderFiles(folder)) {
        auto it = before.find(path);
        if (it != before.end()) {
            auto kept = entries_.insert(before.extract(it)).position;
            if (vouched && changed.count(BaseName(path)) == 0) {
                out.push_back({std::move(path), kept->second.record, false});
                continue;
            }
        }
        CReminder record;
        ReminderRead how = ReminderRead::Complete;
        if (Load(path, record, clock, &how)) {
            out.push_back({std::move(path), std::move(record), how == ReminderRead::Repaired});
        }
    }
    return out;
}

} // namespace mornbell::reminders
