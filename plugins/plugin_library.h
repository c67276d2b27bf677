#pragma once

#include "plugins/mornbell_plugin.h"
#include "plugins/plugin_note.h"

#include <string>

namespace mornbell::plugins {

// The entry points of one library; each is null when the library lacks it.
struct PluginExports {
    MornbellSetHostFn setHost = nullptr;
    MornbellNameFn name = nullptr;
    MornbellIconFn icon = nullptr;
    MornbellLineFn nameLine = nullptr;
    MornbellLineFn shortNameLine = nullptr;
    MornbellVersionFn version = nullptr;
    MornbellVoidFn startBackground = nullptr;
    MornbellVoidFn pauseBackground = nullptr;
    MornbellVoidFn resumeBackground = nullptr;
    MornbellVoidFn exit = nullptr;
    MornbellCreateFn create = nullptr;
    MornbellMoveFn move = nullptr;
    MornbellVoidFn setActive = nullptr;
    MornbellVoidFn killActive = nullptr;
    MornbellVoidFn reserved[3] = {nullptr, nullptr, nullptr};
};

// A loaded library. It is never unmapped: its widgets and threads may still
// run its code at the very end of the program.
struct PluginLibrary {
    std::string path;
    void* handle = nullptr; // null when loading failed
    PluginNote note;
    // Why the library is not loaded (the tab's tooltip and boot.log).
    std::string reason;
    PluginExports exports;

    bool Loaded() const { return handle != nullptr; }
};

// Checks the file's note and, when it fits, maps the very file that was
// checked (RTLD_NOW | RTLD_LOCAL) and resolves every entry point, so that a
// page activated before its window exists is told too. Nothing of a refused
// file runs.
PluginLibrary OpenPluginLibrary(const std::string& path, uint32_t runningQt);

} // namespace mornbell::plugins
