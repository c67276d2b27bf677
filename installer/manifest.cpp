/*
 * Converts the record of installed files to text and back, and compares it with the files on disk.
 * Format writes a magic line, then one line per entry with place, size, digest and escaped path
 * between tabs; Parse accepts only that shape and refuses the whole text at the first bad line.
 * CheckManifest finds each file through EntryPath, hashes it again and counts the differences.
 */
#include "installer/manifest.h"

#include "common/sha256.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <memory>

namespace mornbell::installer {
namespace {

const char* PlaceWord(EntryPlace p) {
    switch (p) {
    case EntryPlace::Inside:
        return "inside";
    case EntryPlace::Outside:
        return "outside";
    case EntryPlace::Shared:
        return "shared";
    }
    // Reached only by a value outside the enum.
    return "inside";
}

bool PlaceFromWord(std::string_view w, EntryPlace& p) {
    if (w == "inside") {
        p = EntryPlace::Inside;
    } else if (w == "outside") {
        p = EntryPlace::Outside;
    } else if (w == "shared") {
        p = EntryPlace::Shared;
    } else {
        return false;
    }
    return true;
}

// Paths may hold tabs and backslashes; line breaks never reach here.
std::string EscapePath(const std::string& path) {
    std::string out;
    for (char c : path) {
        // The backslash itself is escaped so that a name holding a real backslash and "t" is not
        // read back as a tab.
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

bool UnescapePath(std::string_view text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // A lone backslash at the end is refused, as is an unknown escape below; out then holds
        // the part decoded so far.
        if (++i == text.size()) {
            return false;
        }
        if (text[i] == '\\') {
            out += '\\';
        } else if (text[i] == 't') {
            out += '\t';
        } else if (text[i] == 'n') {
            out += '\n';
        } else {
            return false;
        }
    }
    return true;
}

// Capital digits are refused, since CheckManifest compares digests as plain text.
bool IsHex64(std::string_view s) {
    if (s.size() != 64) {
        return false;
    }
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

} // namespace

void Manifest::Add(EntryPlace place, const std::string& path, std::string_view bytes) {
    Add(ManifestEntry{place, path, bytes.size(), Sha256Hex(bytes)});
}

void Manifest::Add(ManifestEntry entry) {
    for (ManifestEntry& e : entries_) {
        // The path alone is the key, so an entry with a new place, size or digest replaces the old
        // one where it stands, and no path is listed twice.
        if (e.path == entry.path) {
            e = std::move(entry);
            return;
        }
    }
    entries_.push_back(std::move(entry));
}

void Manifest::Remove(const std::string& path) {
    std::erase_if(entries_, [&](const ManifestEntry& e) { return e.path == path; });
}

std::string Manifest::Format() const {
    std::string out(kManifestMagic);
    out += "\n";
    for (const ManifestEntry& e : entries_) {
        out += std::string(PlaceWord(e.place)) + "\t" + std::to_string(e.size) + "\t" + e.sha256 +
               "\t" + EscapePath(e.path) + "\n";
    }
    return out;
}

bool Manifest::Parse(std::string_view text, Manifest& out) {
    // Cleared first, but a failure further on leaves the entries read up to then, so out is of use
    // only when the result is true.
    out.entries_.clear();
    size_t nl = text.find('\n');
    if (nl == std::string_view::npos || text.substr(0, nl) != kManifestMagic) {
        return false;
    }
    size_t pos = nl + 1;
    // A magic line with nothing after it is a valid, empty manifest.
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            return false; // a cut file
        }
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        std::string_view fields[4];
        // Only the first three tabs split the line; the rest is the path.
        for (int i = 0; i < 3; ++i) {
            size_t tab = line.find('\t');
            if (tab == std::string_view::npos) {
                return false;
            }
            fields[i] = line.substr(0, tab);
            line.remove_prefix(tab + 1);
        }
        fields[3] = line;
        ManifestEntry e;
        // from_chars stops at the first character that is no digit, so "12x" parses as 12 with ptr
        // short of the end and is refused below. A number too large for the field sets ec.
        auto [ptr, ec] =
            std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), e.size);
        if (!PlaceFromWord(fields[0], e.place) || ec != std::errc() ||
            ptr != fields[1].data() + fields[1].size() || fields[1].empty() ||
            !IsHex64(fields[2]) || !UnescapePath(fields[3], e.path) || e.path.empty()) {
            return false;
        }
        bool relative = e.path[0] != '/';
        // EntryPath puts the folder in front of inside entries only, so these must be relative and
        // the outside and shared ones absolute.
        if (relative != (e.place == EntryPlace::Inside)) {
            return false;
        }
        // An inside path never climbs out of the folder.
        if (relative && (e.path == ".." || e.path.starts_with("../") ||
                         e.path.find("/../") != std::string::npos || e.path.ends_with("/.."))) {
            return false;
        }
        e.sha256 = std::string(fields[2]);
        out.entries_.push_back(std::move(e));
    }
    return true;
}

bool FileDigest(const std::string& path, uint64_t& size, std::string& sha256) {
    return FileSha256(path, UINT64_MAX, size, sha256);
}

std::string EntryPath(const ManifestEntry& entry, const std::string& folder) {
    return entry.place == EntryPlace::Inside ? folder + "/" + entry.path : entry.path;
}

ManifestCheck CheckManifest(const Manifest& manifest, const std::string& folder) {
    ManifestCheck check;
    for (const ManifestEntry& e : manifest.Entries()) {
        ++check.files;
        uint64_t size = 0;
        std::string sha;
        // A file that cannot be read for whatever reason counts as missing. An entry is counted as
        // missing or changed, not both: with 5 files, 1 missing and 1 changed, 3 are as installed.
        if (!FileDigest(EntryPath(e, folder), size, sha)) {
            ++check.missing;
        } else if (size != e.size || sha != e.sha256) {
            ++check.changed;
        }
    }
    return check;
}

} // namespace mornbell::installer
