#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mornbell::plugins {

// Every limit of the catalogue and its downloads, in one place.
inline constexpr size_t kMaxCatalogueBody = 1u << 20;
inline constexpr size_t kMaxCatalogueRecords = 1000;
inline constexpr size_t kMaxCatalogueField = 2048;
inline constexpr size_t kMaxPluginFileName = 128;
inline constexpr int64_t kMaxPluginDownload = 256ll << 20;
inline constexpr size_t kMaxArchiveEntries = 1000;
inline constexpr int64_t kMaxArchiveUnpacked = 256ll << 20;

// One record of plugins.dat: four fields, each ending in a line end, and an
// empty line after the record.
struct CatalogueRecord {
    std::string name;
    std::string sizeText;
    int64_t size = -1; // -1 when field 2 is not a decimal size within the limit
    std::string file;
    std::string extra;  // field 4 as it stands
    std::string sha256; // the 64 lowercase hex digits of "sha256=" in field 4, or empty
};

struct CatalogueParse {
    bool ok = false; // false: "Recived corupted data." (records are then not shown)
    std::vector<CatalogueRecord> records;
};

// Reads the body from its start. A field ends at CR LF or a bare LF inside
// the body; a field without a line end, a field over the limit or too many
// records make the whole catalogue corrupted. A last record without its
// empty line ends normally.
CatalogueParse ParseCatalogue(std::string_view body);

// One plain file name: letters, digits, '.', '_' and '-', not starting with
// a dot, ending in ".so" or ".tar.gz", within the limit.
bool IsPlainPluginFileName(std::string_view file);
// "Chores" of "Chores.so" and "Chores.tar.gz"; empty when not plain.
std::string PluginBaseName(std::string_view file);

// Why a record cannot be downloaded, as a text for the user; empty when it can.
std::string DownloadRefusal(const CatalogueRecord& record);

} // namespace mornbell::plugins
