#pragma once

#include "installer/manifest.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mornbell::installer {

// One file of the payload, written byte for byte.
struct PayloadFile {
    std::string target; // relative to the installation folder, or absolute
    std::string_view bytes;
    bool executable = false;
    int progress = 0; // shown after the file is written (0-100)
    EntryPlace place = EntryPlace::Inside;
    // The bytes' SHA-256 as the build worked it out; empty: worked out here.
    std::string sha256 = {};
};

// What the copy reports as it goes: the file or folder it works on.
using InstallStatus = std::function<void(const std::string& text, int progress)>;

struct InstallOutcome {
    bool ok = false;
    std::string error;
    Manifest manifest; // the folder's earlier manifest with this run's files
};

// Room the payload needs beyond its own bytes.
inline constexpr uint64_t kSpaceMargin = 1u << 20;

// Writes the payload into `folder`: first every file beside its target under
// a temporary name, then each renamed into place (a replaced file is kept
// aside until all are in). A failure at any point undoes only what this run
// added: new files and folders go, replaced files come back. The folder and
// its "Languages" and "HTML_files" subfolders are created mode 0700, since
// the user's mail will live there. The data folders are never touched.
InstallOutcome InstallFiles(const std::string& folder, const std::vector<PayloadFile>& files,
                            const InstallStatus& status);

// Bytes free for this user on the file system that holds `path` (or its
// nearest existing parent); UINT64_MAX when unknown.
uint64_t FreeSpace(const std::string& path);

// Writes one file outside the folder (a desktop entry, the icon) atomically,
// creating its parent folders; `mode` is applied before it appears.
bool WriteOutsideFile(const std::string& path, std::string_view bytes, unsigned mode,
                      std::string& error);

} // namespace mornbell::installer
