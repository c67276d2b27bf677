/*
 * Finds, names, lists and archives the files that hold one reminder record each. File names carry
 * the event date, which MakeReminderFileName writes and FileNameDate reads back, so the two must
 * agree on the layout. Archiving goes through replaceable operations and runs copy first, remove
 * second, so a failed copy leaves the source in place.
 */
#include "reminders/reminder_files.h"

#include "common/app_state.h"
#include "common/atomic_file.h"
#include "common/directory_listing.h"
#include "common/path_case.h"
#include "common/regular_file.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace mornbell::reminders {
namespace {

constexpr size_t kMaxCopy = 64u << 20;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool HasReminderSuffix(const char* name) {
    static constexpr char kSuffix[] = ".reminder";
    size_t n = std::char_traits<char>::length(name);
    size_t s = sizeof kSuffix - 1;
    // The name must be longer than the suffix, so a file called just ".reminder" does not count.
    return n > s && strcasecmp(name + n - s, kSuffix) == 0;
}

} // namespace

ReminderFolders ReminderFolders::Below(const std::string& remindersFolder) {
    std::string folder = remindersFolder;
    // An empty folder stays empty; adding a slash would turn it into the root directory.
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
    return {folder, ArchiveFolderFor(folder)};
}

ReminderFolders ReminderFolders::Current() {
    return Below(g_remindersFolder);
}

std::optional<std::string> MakeReminderFileName(const std::string& folder, int year, int month,
                                                int day) {
    char prefix[48];
    std::snprintf(prefix, sizeof prefix, "%d_%02d_%02d_", year, month, day);
    for (int n = 1; n <= kMaxNamesPerDate; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "%s%03d.reminder", prefix, n);
        std::string path = JoinPath(folder, name);
        struct stat st {};
        // Any entry of that name counts as taken, not only a regular file.
        if (lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
            return path;
        }
    }
    return std::nullopt;
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Checks the eight digits but not the separators or the ranges: 2024-03-07 reads like 2024_03_07,
// and month 13 is passed on. The outputs are left alone when it returns false.
bool FileNameDate(const std::string& path, int& year, int& month, int& day) {
    std::string name = BaseName(path);
    if (name.size() < 10) {
        return false;
    }
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (!IsDigit(name[i])) {
            return false;
        }
    }
    year = std::stoi(name.substr(0, 4));
    month = std::stoi(name.substr(5, 2));
    day = std::stoi(name.substr(8, 2));
    return true;
}

// Holds the whole file in memory, up to kMaxCopy bytes; a failed read leaves the target untouched.
bool CopyFileSafely(const std::string& source, const std::string& target) {
    std::string bytes;
    if (!ReadRegularFile(source, bytes, kMaxCopy)) {
        return false;
    }
    return WriteFileAtomically(target, bytes);
}

ReminderFileOps ReminderFileOps::Real() {
    ReminderFileOps ops;
    ops.copy = CopyFileSafely;
    ops.remove = [](const std::string& path) { return unlink(path.c_str()) == 0; };
    ops.save = [](const std::string& path, const CReminder& record) {
        return SaveReminder(path, record);
    };
    return ops;
}

ArchiveOutcome ArchiveReminderFile(const ReminderFolders& folders, const std::string& path,
                                   const ReminderFileOps& ops) {
    ArchiveOutcome outcome;
    // The names are joined directly, so the archive folder must end in a slash. Copied without
    // removed means that both folders now hold the file.
    outcome.copied = ops.copy(path, folders.archive + BaseName(path));
    if (outcome.copied) {
        outcome.removed = ops.remove(path);
    }
    return outcome;
}

std::vector<std::string> ListReminderFiles(const std::string& folder) {
    std::vector<std::string> paths;
    for (const DirectoryEntry& e : ListDirectory(folder).entries) {
        if (e.kind == EntryKind::RegularFile && HasReminderSuffix(e.name.c_str())) {
            paths.push_back(JoinPath(folder, e.name));
        }
    }
    return paths;
}

std::vector<ListedReminder> ListReminders(const std::string& folder, const Clock& clock) {
    std::vector<ListedReminder> out;
    for (std::string& path : ListReminderFiles(folder)) {
        CReminder record;
        ReminderRead how = ReminderRead::Complete;
        if (LoadReminder(path, record, clock, &how)) {
            out.push_back({std::move(path), std::move(record), how == ReminderRead::Repaired});
        }
    }
    return out;
}

} // namespace mornbell::reminders
