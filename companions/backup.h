#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mornbell::companions {

// What a backup holds, in its ZQ_CONFIG folder: the settings of the
// program's settings tree as text, and copies of the data folders. The key
// that protects the stored passwords is never copied: a backup carries the
// passwords only in their protected form.
inline constexpr const char* kSettingsExportName = "settings.txt";
inline constexpr const char* kBackedUpFolders[] = {"Reminders", "Anti_spam_filters",
                                                   "email_messages"};

// The settings tree below the settings root as text: "[key]" lines and
// "name=value" lines, with CR, LF and '%' (and '=' in names) written as
// %0D, %0A, %25 and %3D so that every value comes back as it was.
std::string ExportSettings();

struct ImportResult {
    bool ok = false;
    std::string error;
    // The values that the import replaced, in the export's form.
    std::string replaced;
    // "key\name" of each protected value that this user's key cannot read.
    std::vector<std::string> passwordsToType;
};
// Writes the values of an export into the settings tree; values the export
// does not name stay as they are.
ImportResult ImportSettings(const std::string& text);
// Only checks that every line of an export would go in; writes nothing.
ImportResult CheckSettingsExport(const std::string& text);

struct BackupResult {
    bool ok = false;
    std::string error;
    std::string folder;
    int files = 0;
    int64_t bytes = 0;
};

// The stored backup folder (BACKUP_auto_check_path under the folder rule);
// empty when none is stored.
std::string StoredBackupFolder();
// The installation folder: PATH, or `fallback` when it is not stored.
std::string InstallFolder(const std::string& fallback);

// Copies the settings and the data folders of `programFolder` into
// `target` (which ends in ZQ_CONFIG), made with mode 0700. Each data folder
// is copied whole under a hidden name and, after one flush of the file
// system, takes the place of its copy from the backup before: a backup that
// stops half way leaves the last whole one. Only regular files and folders
// are copied; links are not followed.
BackupResult RunBackup(const std::string& programFolder, const std::string& target);

struct RestoreResult {
    bool ok = false;
    std::string error;
    int files = 0;
    // Where the files and values that the restore replaced were kept;
    // empty when it replaced nothing.
    std::string kept;
    std::vector<std::string> passwordsToType;
};

// Puts a backup back: each file through a temporary file, what it replaces
// kept in a folder "Restore_kept_<time>" of the program folder.
RestoreResult RestoreBackup(const std::string& backupFolder, const std::string& programFolder);

} // namespace mornbell::companions
