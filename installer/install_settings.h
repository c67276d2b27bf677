#pragma once

#include "common/settings_key.h"

#include <span>
#include <string>
#include <vector>

namespace mornbell::installer {

// The ten languages of the first page, in their order; the number is
// stored as SELECTED_LAN.
struct LanguageChoice {
    int number;
    const char* radioText; // shown before any language file is loaded
    const char* file;      // in Languages/
};
std::span<const LanguageChoice> LanguageChoices();
// The choice of `number`, or nullptr.
const LanguageChoice* FindLanguage(int number);

// SELECTED_LAN of the user's settings root, or of the machine-wide one when
// the user has none; 1 (English) when neither names a language.
int StoredLanguage();

// The folder offered: the stored PATH when it is longer than 4 characters
// (an earlier installation of this user), else `fallback`.
std::string OfferedFolder(const std::string& fallback);

// Older versions kept their settings in the machine-wide tree. When it holds
// the settings root, its values and subkeys are copied into the user's tree
// (user values of the same names are overwritten) and the machine-wide root
// is deleted; once it is gone, the plug-ins of those versions are deleted
// from the folder's Plugins/.
struct Migration {
    bool migrated = false;
    std::vector<std::string> deletedPlugins;
    std::string error;
};
Migration MigrateMachineSettings(const std::string& folder);

// The names of the old plug-ins that the migration deletes.
std::span<const char* const> OldPluginFiles();

// Deletes `path` with all its subkeys; repeated up to 100 times while the
// key can still be opened. True when it is gone.
bool DeleteKeyTree(Hive hive, const std::string& path);

// The settings root's values: the three first-install defaults when the
// root did not exist yet, then CURRENT_VERSION, PATH, szLanguagePath and
// SELECTED_LAN. False with a reason when the root cannot be created or a
// value not written.
bool WriteInstallSettings(const std::string& folder, int language, const std::string& version,
                          std::string& error);

} // namespace mornbell::installer
