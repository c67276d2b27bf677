#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mornbell::installer {

// The list of every file an installation wrote, with its size and SHA-256,
// kept in the installation folder. The uninstaller removes only what it
// names, and a folder without it is no installation of this product.

inline constexpr const char* kManifestName = "Mornbell.manifest";
inline constexpr std::string_view kManifestMagic = "Mornbell manifest 1";

enum class EntryPlace {
    Inside,  // below the installation folder; the path is relative
    Outside, // a desktop entry, the icon, the log-on start: absolute
    Shared,  // the uninstaller and its entry, shared by all installations
};

struct ManifestEntry {
    EntryPlace place = EntryPlace::Inside;
    std::string path;
    uint64_t size = 0;
    std::string sha256; // 64 lowercase hex digits
};

class Manifest {
public:
    // Adds or replaces the entry of `path`.
    void Add(EntryPlace place, const std::string& path, std::string_view bytes);
    void Add(ManifestEntry entry);
    void Remove(const std::string& path);
    const std::vector<ManifestEntry>& Entries() const { return entries_; }

    std::string Format() const;
    // False for text that is no manifest (wrong first line, a broken line).
    static bool Parse(std::string_view text, Manifest& out);

private:
    std::vector<ManifestEntry> entries_;
};

// Size and SHA-256 of a regular file, read without following a symbolic
// link; false when it is missing, no regular file or unreadable.
bool FileDigest(const std::string& path, uint64_t& size, std::string& sha256);

// How the files on disk compare with a manifest.
struct ManifestCheck {
    int files = 0;
    int missing = 0;
    int changed = 0;
};
ManifestCheck CheckManifest(const Manifest& manifest, const std::string& folder);

// The absolute path of an entry.
std::string EntryPath(const ManifestEntry& entry, const std::string& folder);

} // namespace mornbell::installer
