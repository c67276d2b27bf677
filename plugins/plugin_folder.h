#pragma once

#include "plugins/plugin_note.h"

#include <string>
#include <vector>

namespace mornbell::plugins {

// The settings key that lists the libraries that were being started when
// the program last stopped; see StartGuard.
inline constexpr const char* kPluginsStartingKey = "Software\\Kestrowan\\Mornbell\\PluginsStarting";

// The Plugins folder below an install folder, ending in '/'.
std::string PluginsFolderFor(const std::string& programFolder);

// Every regular "*.so" file (the suffix without regard to case) directly in
// `folder`, by name: the directory's own order is arbitrary.
std::vector<std::string> ListPluginFiles(const std::string& folder);

// The Qt version this program is built against (0xMMmmpp).
uint32_t BuiltQtVersion();

// One library of the folder as the configuration page and mornbellctl show
// it. Listing runs nothing of the library: the note is read from the file.
struct ListedPlugin {
    std::string file; // the name in the folder
    std::string path;
    PluginNote note;
    bool enabled = false;
    bool loadable = false;
    std::string reason; // why it is not loadable
};
std::vector<ListedPlugin> ListPlugins(const std::string& folder, uint32_t runningQt);

// The PluginsToLoad values: one per enabled file, named like the file.
bool IsPluginEnabled(const std::string& file);
bool SetPluginEnabled(const std::string& file, bool enabled);

// Marks a library in the settings before each step of the start that runs
// its code (loading, starting its background) and clears the mark after
// it. A library still marked at the next start stopped the program in one
// of them; the others are not blamed.
class StartGuard {
public:
    // The libraries left marked by the last start.
    static std::vector<std::string> LeftMarked();
    static bool Mark(const std::string& file);
    static void Clear(const std::string& file);
    static void ClearAll();
};

} // namespace mornbell::plugins
