/*
 * Finds the plug-in libraries of a folder and keeps, in the user's settings, which are enabled and
 * which are being started. ListPlugins joins the two: it takes the sorted file names, inspects
 * each file's note and looks up its enabled state. Both settings keys use the file name as the
 * value name, so renaming a library loses its entry.
 */
#include "plugins/plugin_folder.h"

#include "common/directory_listing.h"
#include "common/path_case.h"
#include "common/settings_key.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

namespace mornbell::plugins {

std::string PluginsFolderFor(const std::string& programFolder) {
    std::string folder = ResolveName(programFolder, "Plugins");
    return folder + "/";
}

std::vector<std::string> ListPluginFiles(const std::string& folder) {
    std::vector<std::string> names;
    for (const DirectoryEntry& e : ListDirectory(folder).entries) {
        size_t n = e.name.size();
        // More than three characters are required, so a file named just ".so" is skipped; "a.SO"
        // passes, as its last three match without regard to case.
        if (n > 3 && e.kind == EntryKind::RegularFile &&
            strcasecmp(e.name.c_str() + n - 3, ".so") == 0) {
            names.push_back(e.name);
        }
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        int c = strcasecmp(a.c_str(), b.c_str());
        // Names that differ only in case compare equal above; the exact comparison then gives them
        // a fixed order, "A.so" before "a.so".
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

uint32_t BuiltQtVersion() {
#ifdef MORNBELL_QT_VERSION
    return MORNBELL_QT_VERSION;
#else
    // With 0 as the running version, CheckNoteFits refuses every library built against a real Qt.
    return 0;
#endif
}

std::vector<ListedPlugin> ListPlugins(const std::string& folder, uint32_t runningQt) {
    std::vector<ListedPlugin> list;
    for (const std::string& file : ListPluginFiles(folder)) {
        ListedPlugin p;
        p.file = file;
        p.path = JoinPath(folder, file);
        // Passing false leaves no descriptor open, since listing maps nothing.
        InspectedPlugin in = InspectPluginFile(p.path, runningQt, false);
        p.note = in.note;
        p.loadable = in.problem == NoteProblem::None;
        p.reason = DescribeNoteProblem(in, runningQt);
        p.enabled = IsPluginEnabled(file);
        list.push_back(std::move(p));
    }
    return list;
}

bool IsPluginEnabled(const std::string& file) {
    CSettingsKey key;
    if (!key.Open(Hive::CurrentUser, kPluginsToLoadKey)) {
        return false;
    }
    std::vector<std::string> names;
    key.ListValueNames(names);
    // Only the presence of the value counts, not its data, and the name must match in case.
    return std::find(names.begin(), names.end(), file) != names.end();
}

bool SetPluginEnabled(const std::string& file, bool enabled) {
    CSettingsKey key;
    if (!key.OpenOrCreate(Hive::CurrentUser, kPluginsToLoadKey)) {
        return false;
    }
    if (enabled) {
        return key.WriteString(file, "") != 0;
    }
    // A value that was not there is already disabled, so this counts as success.
    return key.DeleteValue(file) != 0 || key.LastError() == kSettingsNotFound;
}

std::vector<std::string> StartGuard::LeftMarked() {
    std::vector<std::string> names;
    CSettingsKey key;
    if (key.Open(Hive::CurrentUser, kPluginsStartingKey)) {
        key.ListValueNames(names);
    }
    return names;
}

bool StartGuard::Mark(const std::string& file) {
    CSettingsKey key;
    return key.OpenOrCreate(Hive::CurrentUser, kPluginsStartingKey) && key.WriteString(file, "1");
}

void StartGuard::Clear(const std::string& file) {
    CSettingsKey key;
    // Open rather than OpenOrCreate: without the key there is no mark to remove.
    if (key.Open(Hive::CurrentUser, kPluginsStartingKey)) {
        key.DeleteValue(file);
    }
}

void StartGuard::ClearAll() {
    CSettingsKey::DeleteKey(Hive::CurrentUser, kPluginsStartingKey);
}

} // namespace mornbell::plugins
