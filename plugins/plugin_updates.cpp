/*
 * Compares the libraries of the plug-in folder with the catalogue and lists those of which the
 * catalogue carries a different build. CheckPluginUpdates hashes the folder first, fetches the
 * catalogue only when a library is there, and pairs records with libraries by file name. Builds
 * are told apart by digest alone; no version numbers are compared. For archives, a settings value
 * written by RememberDelivery ties the archive's digest to the library's, and it counts only while
 * the file on disk still has that library digest.
 */
#include "plugins/plugin_updates.h"

#include "common/own_lines.h"
#include "common/path_case.h"
#include "common/settings_key.h"
#include "common/sha256.h"
#include "plugins/plugin_folder.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>

namespace mornbell::plugins {
namespace {

// A bare ".tar.gz" has no base name and does not count as an archive.
bool IsArchiveName(const std::string& file) {
    return file.size() > 7 && file.compare(file.size() - 7, 7, ".tar.gz") == 0;
}

// A library larger than any download or unpacking may be is no build of
// the catalogue's.
constexpr int64_t kMaxHashedLibrary = std::max(kMaxPluginDownload, kMaxArchiveUnpacked);

bool IsHexDigest(const std::string& s) {
    return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

} // namespace

std::string LibraryOfRecord(const CatalogueRecord& record) {
    if (!IsPlainPluginFileName(record.file)) {
        return {};
    }
    return PluginBaseName(record.file) + ".so";
}

const InstalledLibrary* FindInstalled(const std::vector<InstalledLibrary>& installed,
                                      const std::string& library) {
    for (const InstalledLibrary& i : installed) {
        if (i.file == library) {
            return &i;
        }
    }
    // Runs only after the whole list had no exact match, so "clock.so" is preferred to an earlier
    // "Clock.so".
    for (const InstalledLibrary& i : installed) {
        if (strcasecmp(i.file.c_str(), library.c_str()) == 0) {
            return &i;
        }
    }
    return nullptr;
}

bool RecordMatchesInstalled(const CatalogueRecord& record, const InstalledLibrary& installed) {
    // Without this, a record lacking a digest would equal a library whose deliveredBy is empty.
    if (record.sha256.empty()) {
        return false;
    }
    return IsArchiveName(record.file) ? installed.deliveredBy == record.sha256
                                      : installed.sha256 == record.sha256;
}

std::vector<PluginUpdate> FindPluginUpdates(const std::vector<CatalogueRecord>& records,
                                            const std::vector<InstalledLibrary>& installed) {
    // Each record that can be compared, with the installed library it names.
    std::vector<std::pair<const CatalogueRecord*, const InstalledLibrary*>> compared;
    // Needs a full pass over the records before updates are chosen, because a later record may
    // match the installed build. Example: records 1 and 2 both name x.so and only record 2 has its
    // digest; x.so lands here and record 1 is not offered.
    std::set<std::string> current;
    for (const CatalogueRecord& r : records) {
        std::string library = LibraryOfRecord(r);
        if (library.empty() || r.sha256.empty()) {
            continue;
        }
        const InstalledLibrary* i = FindInstalled(installed, library);
        if (i == nullptr || i->sha256.empty()) {
            continue;
        }
        compared.emplace_back(&r, i);
        if (RecordMatchesInstalled(r, *i)) {
            current.insert(i->file);
        }
    }
    std::vector<PluginUpdate> updates;
    std::set<std::string> offered;
    for (const auto& [r, i] : compared) {
        // The insert runs only for a library that is not current, and its failure means an earlier
        // record already gave that library's update.
        if (current.count(i->file) != 0 || !offered.insert(i->file).second) {
            continue;
        }
        updates.push_back({r->name, r->file, i->file, i->sha256, r->sha256});
    }
    return updates;
}

std::string FileSha256(const std::string& path) {
    uint64_t size = 0;
    std::string sha256;
    // The qualified name is needed: unqualified lookup would stop at this namespace's one-argument
    // function.
    return mornbell::FileSha256(path, kMaxHashedLibrary, size, sha256) ? sha256 : std::string();
}

InstalledLibrary InstalledLibraryAt(const std::string& folder, const std::string& file) {
    InstalledLibrary i;
    i.file = file;
    i.sha256 = FileSha256(JoinPath(folder, file));
    CSettingsKey key;
    std::string remembered;
    if (!i.sha256.empty() && key.Open(Hive::CurrentUser, kPluginsDeliveredKey) &&
        key.ReadText(file, remembered)) {
        // Splits "ARCHIVE LIBRARY" at the first space. With no space the library part is empty and
        // cannot equal the digest, which is non-empty here.
        size_t space = remembered.find(' ');
        std::string from = remembered.substr(0, space);
        std::string library = space == std::string::npos ? "" : remembered.substr(space + 1);
        // A library replaced by other means has another digest, so the old delivery record no
        // longer applies to it.
        if (IsHexDigest(from) && library == i.sha256) {
            i.deliveredBy = from;
        }
    }
    return i;
}

std::vector<InstalledLibrary> InstalledLibraries(const std::string& folder) {
    std::vector<InstalledLibrary> list;
    for (const std::string& file : ListPluginFiles(folder)) {
        list.push_back(InstalledLibraryAt(folder, file));
    }
    return list;
}

bool RememberDelivery(const std::string& library, const std::string& archiveSha256,
                      const std::string& librarySha256) {
    CSettingsKey key;
    return key.OpenOrCreate(Hive::CurrentUser, kPluginsDeliveredKey) &&
           key.WriteString(library, archiveSha256 + " " + librarySha256);
}

void ForgetDelivery(const std::string& library) {
    CSettingsKey key;
    if (key.Open(Hive::CurrentUser, kPluginsDeliveredKey)) {
        key.DeleteValue(library);
    }
}

UpdateCheck CheckPluginUpdates(const HttpSettings& settings, const std::string& pluginsFolder,
                               const std::atomic<bool>* cancel) {
    UpdateCheck c;
    std::vector<InstalledLibrary> installed = InstalledLibraries(pluginsFolder);
    c.installed = installed.size();
    if (installed.empty()) {
        c.checked = true;
        return c;
    }
    // A failed fetch or parse returns with checked still false, so an empty update list is not
    // mistaken for "up to date".
    FetchResult fetched = FetchCatalogue(settings, {}, cancel);
    if (!fetched.ok) {
        c.error = fetched.error;
        c.connectionError = fetched.connectionError;
        return c;
    }
    CatalogueParse parse = ParseCatalogue(fetched.body);
    if (!parse.ok) {
        c.error = OwnText(kLineCorruptedData);
        return c;
    }
    c.updates = FindPluginUpdates(parse.records, installed);
    c.checked = true;
    return c;
}

std::string UpdateNames(const std::vector<PluginUpdate>& updates, size_t limit) {
    std::string names;
    for (const PluginUpdate& u : updates) {
        const std::string& name = u.name.empty() ? u.file : u.name;
        std::string next = names.empty() ? name : ", " + name;
        // Reserves 5 bytes for ", ...", even for the last name. With limit 12, "Clock" fits
        // (0+5+5=10), then ", Mail" does not (5+6+5=16), giving "Clock, ...".
        if (names.size() + next.size() + 5 > limit) {
            names += names.empty() ? "..." : ", ...";
            break;
        }
        names += next;
    }
    return names;
}

} // namespace mornbell::plugins
