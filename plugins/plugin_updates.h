#pragma once

#include "plugins/catalogue.h"
#include "plugins/catalogue_client.h"

#include <atomic>
#include <string>
#include <vector>

namespace mornbell::plugins {

// The settings key that remembers, per library of the Plugins folder, the
// catalogue file it was downloaded from: value name = the library's file,
// text = "ARCHIVE_SHA256 LIBRARY_SHA256". An archive's digest says nothing
// about the library inside it, so only this tells whether the installed
// library is the build of an archive record.
inline constexpr const char* kPluginsDeliveredKey =
    "Software\\Kestrowan\\Mornbell\\PluginsDelivered";

// The library a record installs: its own file name for a ".so" record,
// NAME.so for a NAME.tar.gz one; empty when the record's name is not plain.
std::string LibraryOfRecord(const CatalogueRecord& record);

// One library of the Plugins folder as the comparison sees it.
struct InstalledLibrary {
    std::string file;   // the name in the folder
    std::string sha256; // empty when the file could not be read
    // The digest of the catalogue file (archive or library) that delivered
    // this very file, while the library's digest still matches the one
    // remembered at its download; else empty.
    std::string deliveredBy;
};

struct PluginUpdate {
    std::string name;            // the record's name
    std::string file;            // the record's file
    std::string library;         // the installed file it replaces
    std::string installedSha256; // of the installed library
    std::string catalogueSha256; // the record's digest
};

// The installed library of `library` (exactly, or else without regard to
// case, as the folder's names are matched); nullptr when none.
const InstalledLibrary* FindInstalled(const std::vector<InstalledLibrary>& installed,
                                      const std::string& library);

// True when the catalogue's record is the build the installed library is:
// the same digest for a ".so" record, the remembered archive for an archive.
bool RecordMatchesInstalled(const CatalogueRecord& record, const InstalledLibrary& installed);

// The records that have a newer build of an installed library: a plain
// name, a digest, an installed library that was read, and a digest that is
// not the installed build's. A library that some record of the catalogue
// matches is up to date; otherwise the first record naming it is its
// update. Catalogue order; one update per library.
std::vector<PluginUpdate> FindPluginUpdates(const std::vector<CatalogueRecord>& records,
                                            const std::vector<InstalledLibrary>& installed);

// The SHA-256 of a regular file, read through a descriptor that follows no
// link; empty when it cannot be read.
std::string FileSha256(const std::string& path);

// The libraries of `folder` with their digests and what delivered them.
std::vector<InstalledLibrary> InstalledLibraries(const std::string& folder);
InstalledLibrary InstalledLibraryAt(const std::string& folder, const std::string& file);

// Remembers (or forgets) what delivered a library; see kPluginsDeliveredKey.
bool RememberDelivery(const std::string& library, const std::string& archiveSha256,
                      const std::string& librarySha256);
void ForgetDelivery(const std::string& library);

struct UpdateCheck {
    bool checked = false; // the catalogue was fetched and read
    std::vector<PluginUpdate> updates;
    std::string error;
    bool connectionError = false;
    size_t installed = 0; // libraries in the folder
};

// Fetches the catalogue once and compares it with the libraries of
// `pluginsFolder`. With no library installed nothing is fetched: there is
// nothing to update, and the check counts as done.
UpdateCheck CheckPluginUpdates(const HttpSettings& settings, const std::string& pluginsFolder,
                               const std::atomic<bool>* cancel = nullptr);

// The names of the updates for a message: at most `limit` bytes, the rest
// as "...".
std::string UpdateNames(const std::vector<PluginUpdate>& updates, size_t limit);

} // namespace mornbell::plugins
