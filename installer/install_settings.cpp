/*
 * Reads the language and folder an earlier installation stored, moves machine-wide settings into
 * the user's tree, and writes the values of the new installation. Writes and deletions are grouped
 * in a SettingsBatch per hive, so that they are committed together. Order matters between the
 * calls: a finished migration leaves the user with a settings root, so a later
 * WriteInstallSettings takes it for an existing one and writes no first-install defaults.
 */
#include "installer/install_settings.h"

#include "common/path_case.h"
#include "common/settings_batch.h"
#include "common/settings_key.h"

#include <unistd.h>

#include <array>

namespace mornbell::installer {
namespace {

// The numbers are stored in users' settings, so changing one would make a stored choice name
// another language. The French text is split in two because a hex escape takes every hex digit
// that follows: the "a" of "aise" would become part of it.
constexpr std::array<LanguageChoice, 10> kLanguages = {{
    {1, "English language", "English.lan"},
    {2, "J\xc4\x99zyk Polski", "Polski.lan"},
    {3, "Lingua italiana", "Italian.lan"},
    {4, "Deutsch", "Deutsch.lan"},
    {5, "Dutch", "Dutch.lan"},
    {6,
     "Langue Fran\xc3\xa7"
     "aise",
     "French.lan"},
    {7, "Lengua Castellana", "Spanish.lan"},
    {8, "Hebrew", "Hebrew.lan"},
    {9, "Romana", "Romanian.lan"},
    {10, "Magyar nyelv", "Magyar.lan"},
}};

constexpr std::array<const char*, 6> kOldPlugins = {
    "Clock_sync.so", "Jottings.so", "Echoer.so", "Tiny_web_host.so", "Chores.so", "Sitewatch.so",
};

// Returns 0 for no store, no root or a number not in the table; 0 is free for this because the
// table starts at 1.
int SelectedLanguage(Hive hive) {
    CSettingsKey key;
    if (!SettingsStoreExists(hive) || !key.Open(hive, kSettingsRoot)) {
        return 0;
    }
    long n = key.Number("SELECTED_LAN");
    return FindLanguage(static_cast<int>(n)) != nullptr ? static_cast<int>(n) : 0;
}

// Copies the values and subkeys of `path` from the machine-wide tree into
// the user's, recursively.
bool CopyKey(const std::string& path, std::string& error) {
    CSettingsKey from;
    CSettingsKey to;
    // The target is created before any value is read, so a key without values is copied as well.
    // The first failure ends the whole recursion, with the error naming the key or value.
    if (!from.Open(Hive::LocalMachine, path) || !to.OpenOrCreate(Hive::CurrentUser, path)) {
        error = "cannot copy the settings key " + path;
        return false;
    }
    std::vector<std::string> names;
    from.ListValueNames(names);
    for (const std::string& n : names) {
        std::string text;
        if (!from.ReadText(n, text) || !to.WriteString(n, text)) {
            error = "cannot copy the setting " + path + "\\" + n;
            return false;
        }
    }
    std::vector<std::string> subkeys;
    from.ListSubkeys(subkeys);
    for (const std::string& s : subkeys) {
        if (!CopyKey(path + "\\" + s, error)) {
            return false;
        }
    }
    return true;
}

// Subkeys go before their parent, and their names are collected first so that the key is closed
// before anything under it is deleted. Failures are not reported here; DeleteKeyTree finds them by
// asking whether the key still exists.
void DeleteTreeOnce(Hive hive, const std::string& path) {
    CSettingsKey key;
    if (!key.Open(hive, path)) {
        return;
    }
    std::vector<std::string> subkeys;
    key.ListSubkeys(subkeys);
    key.Close();
    for (const std::string& s : subkeys) {
        DeleteTreeOnce(hive, path + "\\" + s);
    }
    CSettingsKey::DeleteKey(hive, path);
}

} // namespace

bool DeleteKeyTree(Hive hive, const std::string& path) {
    // Key by key, but committed once: the tree goes as a whole.
    SettingsBatch batch(hive);
    for (int attempt = 0; attempt < 100 && CSettingsKey::KeyExists(hive, path); ++attempt) {
        DeleteTreeOnce(hive, path);
    }
    bool gone = !CSettingsKey::KeyExists(hive, path);
    // A batch that is not Ok is not committed and does not count as a failure; the result then
    // rests on the key being gone.
    bool committed = !batch.Ok() || batch.Commit();
    return gone && committed;
}

std::span<const LanguageChoice> LanguageChoices() {
    return kLanguages;
}

const LanguageChoice* FindLanguage(int number) {
    for (const LanguageChoice& c : kLanguages) {
        if (c.number == number) {
            return &c;
        }
    }
    return nullptr;
}

std::span<const char* const> OldPluginFiles() {
    return kOldPlugins;
}

int StoredLanguage() {
    // The user's root decides by being there, not by what it holds: if it names no known language
    // the answer is 1, even when the machine-wide root names one.
    int n = CSettingsKey::KeyExists(Hive::CurrentUser, kSettingsRoot)
                ? SelectedLanguage(Hive::CurrentUser)
                : SelectedLanguage(Hive::LocalMachine);
    return n != 0 ? n : 1;
}

std::string OfferedFolder(const std::string& fallback) {
    CSettingsKey key;
    if (key.Open(Hive::CurrentUser, kSettingsRoot)) {
        std::string path = key.Text("PATH");
        // "/opt" has 4 characters and gives the fallback; "/opt/m" has 6 and is offered.
        if (path.size() > 4) {
            return path;
        }
    }
    return fallback;
}

Migration MigrateMachineSettings(const std::string& folder) {
    Migration m;
    // Most users never had a machine-wide store: looking must not make one.
    if (!SettingsStoreExists(Hive::LocalMachine) ||
        !CSettingsKey::KeyExists(Hive::LocalMachine, kSettingsRoot)) {
        return m;
    }
    SettingsBatch copy(Hive::CurrentUser);
    if (!CopyKey(kSettingsRoot, m.error)) {
        return m;
    }
    if (copy.Ok() && !copy.Commit()) {
        m.error = "cannot copy the settings key " + std::string(kSettingsRoot);
        return m;
    }
    // Set as soon as the copy is done. If the deletion below fails, the caller sees migrated true,
    // an empty error and no deleted plug-ins.
    m.migrated = true;
    // Must come after the commit above, or a failed copy would lose the settings.
    if (!DeleteKeyTree(Hive::LocalMachine, kSettingsRoot)) {
        return m;
    }
    std::string plugins = ResolveName(folder, "Plugins");
    for (const char* name : kOldPlugins) {
        std::string path = ResolveName(plugins, name);
        // A plug-in that is absent or cannot be deleted is passed over; the list names only files
        // that went.
        if (unlink(path.c_str()) == 0) {
            m.deletedPlugins.push_back(path);
        }
    }
    return m;
}

bool WriteInstallSettings(const std::string& folder, int language, const std::string& version,
                          std::string& error) {
    const LanguageChoice* choice = FindLanguage(language);
    if (choice == nullptr) {
        error = "no language number " + std::to_string(language);
        return false;
    }
    SettingsBatch batch(Hive::CurrentUser);
    // Asked before OpenOrCreate, which would make the answer true every time.
    bool existed = CSettingsKey::KeyExists(Hive::CurrentUser, kSettingsRoot) != 0;
    CSettingsKey root;
    if (!root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot)) {
        error = "cannot create the settings root";
        return false;
    }
    bool ok = true;
    if (!existed) {
        ok = root.WriteString("email_reader_attachment_show_pic", "1") &&
             root.WriteString("_Setup_Email_More_settings_DONT_USE_OUTLOOK_TO_READ", "1") &&
             root.WriteString("_Setup_Email_Filters_bEnable", "1");
    }
    std::string languagePath = ResolvePath(folder, std::string("Languages/") + choice->file);
    // The chain stops at the first failed write, so the commit is reached only when every value
    // was accepted.
    ok = ok && root.WriteString("CURRENT_VERSION", version) && root.WriteString("PATH", folder) &&
         root.WriteString("szLanguagePath", languagePath) &&
         root.WriteString("SELECTED_LAN", std::to_string(language)) &&
         (!batch.Ok() || batch.Commit());
    if (!ok) {
        error = "cannot write the settings root (" + SettingsStoreProblem(Hive::CurrentUser) + ")";
    }
    return ok;
}

} // namespace mornbell::installer
