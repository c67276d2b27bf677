/*
 * Fetches the plug-in catalogue and installs single plug-ins from it over HTTPS. Both transfers go
 * through Perform, which turns a failed request into a text for the user; the catalogue is
 * collected in memory, while a plug-in streams into a staged file. DownloadPlugin then works in a
 * fixed order: checks on the record, comparison with an installed library, transfer, size and
 * digest check, unpacking for an archive, and placing the library. UnpackPluginArchive accepts a
 * narrow set of paths and unpacks into a fresh folder that DownloadPlugin removes afterwards.
 */
#include "plugins/catalogue_client.h"

#include "common/staged_file.h"
#include "common/staged_sha256.h"

#include "common/app_state.h"
#include "common/https_get.h"
#include "common/language_table.h"
#include "common/own_lines.h"
#include "common/path_case.h"
#include "common/settings_key.h"
#include "plugins/plugin_updates.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

namespace mornbell::plugins {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCatalogueFile = "plugins.dat";

// Runs one GET of `url` into `sink`; false with the error set on failure.
bool Perform(const HttpSettings& s, const std::string& url, int64_t limit,
             std::function<bool(const char*, size_t)> sink, const ProgressFn& progress,
             const std::atomic<bool>* cancel, HttpSession* session, std::string& error,
             bool& connectionError, long& status, int64_t& received) {
    HttpsRequest r;
    r.url = url;
    r.proxyUse = s.proxyUse;
    r.proxyServer = s.proxyServer;
    r.proxyPort = s.proxyPort;
    r.connectTimeoutSeconds = s.connectTimeoutSeconds;
    r.stallSeconds = s.stallSeconds;
    r.maxBody = limit;
    r.sink = std::move(sink);
    r.progress = progress;
    r.cancel = cancel;
    HttpsOutcome o = HttpsGet(r, session);
    status = o.status;
    received = o.received;
    if (o.ok) {
        return true;
    }
    // A refused redirect ends with the redirect's status: libcurl's reason
    // says more then.
    if (o.BadStatus() && !o.transportFailed) {
        error = OwnText(kLinePluginHttpStatus, {std::to_string(o.status)});
    } else if (o.overLimit) {
        error = OwnText(kLinePluginMismatch, {"> " + std::to_string(limit) + " bytes"});
    } else if (o.sinkFailed) {
        error = OwnText(kLineCannotCreateLocalFile);
    } else {
        error = o.transportError;
        // Only this branch sets connectionError; a bad status, an oversized body or a failed write
        // is not a connection problem.
        connectionError = true;
    }
    return false;
}

// Judges one path component. An empty one fails, which also rules out "a//b", and "." and ".."
// fail so that a path cannot climb out of the target folder.
bool PlainComponent(std::string_view c) {
    if (c.empty() || c == "." || c == "..") {
        return false;
    }
    for (char ch : c) {
        bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                  (ch >= '0' && ch <= '9') || ch == '.' || ch == '_' || ch == '-' || ch == ' ' ||
                  ch == '+';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Creates the folders of `relative` below `root` (each a fresh folder or
// one made before by this unpacking).
bool MakeFolders(const std::string& root, const std::string& relative) {
    std::string path = root;
    size_t start = 0;
    while (start < relative.size()) {
        size_t slash = relative.find('/', start);
        std::string part = relative.substr(start, slash - start);
        path += "/" + part;
        if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
            return false;
        }
        // EEXIST does not say what is there. lstat does not follow a link, so a symbolic link to a
        // folder is refused as well.
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            return false;
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return true;
}

// Moves what `from` holds into `to` without replacing anything there: a
// plug-in's data folder keeps the user's files.
void MoveMissing(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    // A missing target takes the whole subtree in one rename; symlink_status makes a dangling link
    // count as present.
    if (!fs::exists(fs::symlink_status(to, ec))) {
        fs::rename(from, to, ec);
        return;
    }
    if (!fs::is_directory(fs::symlink_status(to, ec))) {
        return;
    }
    for (const fs::directory_entry& e : fs::directory_iterator(from, ec)) {
        fs::path target = to / e.path().filename();
        if (e.is_directory(ec)) {
            MoveMissing(e.path(), target);
        } else if (!fs::exists(fs::symlink_status(target, ec))) {
            fs::rename(e.path(), target, ec);
        }
    }
}

} // namespace

HttpSettings ReadHttpSettings() {
    HttpSettings s;
    CSettingsKey root;
    if (root.Open(Hive::CurrentUser, kSettingsRoot)) {
        std::string url;
        // A stored address that is not acceptable leaves the default in place.
        if (root.ReadText(kCatalogueUrlValue, url) && AcceptableBaseUrl(url)) {
            s.baseUrl = NormalisedBaseUrl(url);
        }
        s.proxyUse = root.Number("PROXY_USE") != 0;
        s.proxyServer = root.Text("PROXY_SERVER");
        s.proxyPort = root.Number("PROXY_PORT");
    }
    return s;
}

bool AcceptableBaseUrl(const std::string& url) {
    return AcceptableHttpsUrl(url);
}

std::string NormalisedBaseUrl(const std::string& url) {
    // Needs a non-empty url, since back() on an empty string is undefined.
    return url.back() == '/' ? url : url + "/";
}

FetchResult FetchCatalogue(const HttpSettings& settings, const ProgressFn& progress,
                           const std::atomic<bool>* cancel, HttpSession* session) {
    FetchResult r;
    int64_t received = 0;
    r.ok = Perform(
        settings, NormalisedBaseUrl(settings.baseUrl) + kCatalogueFile, kMaxCatalogueBody,
        [&r](const char* p, size_t n) {
            r.body.append(p, n);
            return true;
        },
        progress, cancel, session, r.error, r.connectionError, r.status, received);
    if (!r.ok) {
        // A partial body must not reach the parser, where a cut at the end of a record would look
        // complete.
        r.body.clear();
    }
    return r;
}

DownloadResult DownloadPlugin(const HttpSettings& settings, const CatalogueRecord& record,
                              const std::string& pluginsFolder, const ProgressFn& progress,
                              const std::atomic<bool>* cancel, HttpSession* session,
                              IfInstalled ifInstalled) {
    DownloadResult r;
    r.error = DownloadRefusal(record);
    if (!r.error.empty()) {
        return r;
    }
    const std::string name = PluginBaseName(record.file);
    const bool archive =
        record.file.size() > 7 && record.file.compare(record.file.size() - 7, 7, ".tar.gz") == 0;
    const std::string library = ResolveName(pluginsFolder, name + ".so");
    // The installed file an update replaces, as it was when it was compared.
    struct stat old {};
    // lstat also sees a symbolic link under that name; it is not a regular file, so it ends as
    // already installed and is not replaced.
    const bool replacing = lstat(library.c_str(), &old) == 0;
    if (replacing) {
        bool other = ifInstalled == IfInstalled::ReplaceOtherBuild && S_ISREG(old.st_mode);
        if (other) {
            InstalledLibrary installed =
                InstalledLibraryAt(pluginsFolder, library.substr(library.rfind('/') + 1));
            // An installed library whose digest is not known counts as the same build, so
            // replacement needs a proven difference.
            other = !installed.sha256.empty() && !RecordMatchesInstalled(record, installed);
        }
        if (!other) {
            r.alreadyInstalled = true;
            r.error = Lang(408);
            return r;
        }
    }
    // The body goes to the disk as it arrives, into a file of no name in the
    // folder, hashed a little behind by a thread that reads it back; only a
    // body that matches the record gets a name.
    StagedFile staged;
    if (!staged.Open(pluginsFolder, ".download-")) {
        r.error = OwnText(kLineCannotCreateLocalFile);
        return r;
    }
    // Declared after staged, so it is destroyed first, while the file it reads still exists.
    StagedSha256 digest(staged);
    auto sink = [&staged, &digest](const char* p, size_t n) {
        if (!staged.Write(p, n)) {
            return false;
        }
        digest.Publish();
        return true;
    };
    std::string url = NormalisedBaseUrl(settings.baseUrl) + record.file;
    long status = 0;
    // The record's size is the limit of the transfer, so a longer body is not accepted; a shorter
    // one is caught by the comparison below.
    bool fetched = Perform(settings, url, record.size, sink, progress, cancel, session, r.error,
                           r.connectionError, status, r.size);
    // Finished on the failure path too, so that hashing is over before refuse discards the file.
    r.sha256 = digest.Finish();
    std::string temp;
    // Shared way out for failures from here on. temp stays empty until Settle names the file, so
    // before that there is nothing to unlink.
    auto refuse = [&](std::string error) {
        staged.Discard();
        if (!temp.empty()) {
            unlink(temp.c_str());
        }
        r.ok = false;
        r.error = std::move(error);
        return r;
    };
    if (!fetched) {
        return refuse(r.error);
    }
    if (r.sha256.empty()) {
        return refuse(OwnText(kLineCannotCreateLocalFile));
    }
    if (r.size != record.size || r.sha256 != record.sha256) {
        return refuse(
            OwnText(kLinePluginMismatch, {std::to_string(r.size) + " bytes, sha256 " + r.sha256}));
    }
    std::string settleError;
    if (!staged.Settle(0644, temp, settleError)) {
        return refuse(OwnText(kLineCannotCreateLocalFile));
    }
    const std::string target = replacing ? library : JoinPath(pluginsFolder, name + ".so");
    // Puts `from` at the target: a new library by link(), which never
    // replaces; an update by rename() over the very file it was compared
    // with. 0, or the errno (ESTALE: another file took the name meanwhile).
    auto putInPlace = [&](const std::string& from) {
        if (!replacing) {
            return link(from.c_str(), target.c_str()) == 0 ? 0 : errno;
        }
        struct stat now {};
        // Device and inode together identify a file. A library swapped by rename after the
        // comparison has another inode under the same name, and a vanished one fails lstat; both
        // give ESTALE.
        if (lstat(target.c_str(), &now) != 0 || now.st_dev != old.st_dev ||
            now.st_ino != old.st_ino) {
            return ESTALE;
        }
        return rename(from.c_str(), target.c_str()) == 0 ? 0 : errno;
    };
    auto placeError = [&](int error) {
        // EEXIST comes from link() when a library appeared after the first lstat; the result then
        // looks like the early refusal.
        r.alreadyInstalled = error == EEXIST;
        return error == EEXIST   ? Lang(408)
               : error == ESTALE ? OwnText(kLinePluginChangedMeanwhile)
                                 : OwnText(kLineCannotCreateLocalFile);
    };
    const std::string file = target.substr(target.rfind('/') + 1);
    if (!archive) {
        if (int error = putInPlace(temp); error != 0) {
            return refuse(placeError(error));
        }
        // After link() temp is a second name of the installed library and has to go; after
        // rename() it no longer exists and unlink just fails.
        unlink(temp.c_str());
        RememberDelivery(file, record.sha256, r.sha256);
        r.ok = true;
        r.replaced = replacing;
        r.installed = target;
        return r;
    }
    // Placed inside the plug-ins folder because link() and rename() do not work across file
    // systems. mkdtemp writes the final name into the string itself.
    std::string unpacked = JoinPath(pluginsFolder, ".unpack-XXXXXX");
    if (mkdtemp(unpacked.data()) == nullptr) {
        return refuse(OwnText(kLineCannotCreateLocalFile));
    }
    std::string refusal = UnpackPluginArchive(temp, name, unpacked);
    std::error_code ec;
    if (!refusal.empty()) {
        fs::remove_all(unpacked, ec);
        return refuse(OwnText(kLinePluginBadArchive, {refusal}));
    }
    std::string unpackedLibrary = unpacked + "/" + name + ".so";
    // Hashed before it is placed, since a rename takes the file away from this path. The record's
    // digest covers the archive, not the library in it.
    std::string librarySha = FileSha256(unpackedLibrary);
    if (int error = putInPlace(unpackedLibrary); error != 0) {
        fs::remove_all(unpacked, ec);
        return refuse(placeError(error));
    }
    // Data moves only after the library is in place, so a refused library leaves the user's data
    // folder untouched.
    fs::path data = fs::path(unpacked) / (name + "_plugin_");
    if (fs::exists(data, ec)) {
        MoveMissing(data, fs::path(pluginsFolder) / (name + "_plugin_"));
    }
    fs::remove_all(unpacked, ec);
    unlink(temp.c_str());
    RememberDelivery(file, record.sha256, librarySha);
    r.ok = true;
    r.replaced = replacing;
    r.installed = target;
    return r;
}

// Reads the archive entry by entry and stops at the first one that breaks a rule. What was written
// by then stays in `into`, and the caller removes it.
std::string UnpackPluginArchive(const std::string& file, const std::string& name,
                                const std::string& into) {
    std::unique_ptr<archive, int (*)(archive*)> a(archive_read_new(), archive_read_free);
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_tar(a.get());
    if (archive_read_open_filename(a.get(), file.c_str(), 16384) != ARCHIVE_OK) {
        return archive_error_string(a.get()) != nullptr ? archive_error_string(a.get()) : file;
    }
    const std::string library = name + ".so";
    const std::string dataFolder = name + "_plugin_";
    size_t entries = 0;
    int64_t total = 0;
    bool sawLibrary = false;
    archive_entry* entry = nullptr;
    int rc;
    std::vector<char> buffer(65536);
    while ((rc = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK) {
        const char* raw = archive_entry_pathname(entry);
        std::string path = raw != nullptr ? raw : "";
        std::string shown = path.substr(0, 200);
        if (++entries > kMaxArchiveEntries) {
            return shown;
        }
        if (path.compare(0, 2, "./") == 0) {
            path.erase(0, 2);
        }
        mode_t type = archive_entry_filetype(entry);
        bool folder = type == AE_IFDIR;
        // Folder names in a tar usually end in a slash, which would leave an empty last component.
        if (folder && !path.empty() && path.back() == '/') {
            path.pop_back();
        }
        // Hard links are asked for separately, since such an entry can carry the type of a regular
        // file.
        if (archive_entry_hardlink(entry) != nullptr || archive_entry_symlink(entry) != nullptr ||
            (type != AE_IFREG && type != AE_IFDIR) || path.empty() || path[0] == '/') {
            return shown;
        }
        // start may equal path.size(), so a path that still ends in a slash gets its empty last
        // part tested and refused.
        for (size_t start = 0; start <= path.size();) {
            size_t slash = path.find('/', start);
            if (!PlainComponent(std::string_view(path).substr(
                    start, slash == std::string::npos ? std::string::npos : slash - start))) {
                return shown;
            }
            if (slash == std::string::npos) {
                break;
            }
            start = slash + 1;
        }
        // The comparison includes the slash: for "Chores" it covers 15 characters, so
        // "Chores_plugin_2/x" does not pass as data.
        bool inData =
            path == dataFolder || path.compare(0, dataFolder.size() + 1, dataFolder + "/") == 0;
        bool isLibrary = path == library && !folder;
        if (!inData && !isLibrary) {
            return shown;
        }
        if (path == dataFolder && !folder) {
            return shown;
        }
        if (folder) {
            if (!MakeFolders(into, path)) {
                return shown;
            }
            continue;
        }
        int64_t declared = archive_entry_size(entry);
        // Written as a subtraction so that a huge declared size cannot overflow a sum. With 200
        // MiB unpacked, 57 MiB more is refused.
        if (declared < 0 || declared > kMaxArchiveUnpacked - total) {
            return shown;
        }
        size_t slash = path.rfind('/');
        // An archive need not list a folder before the files in it.
        if (slash != std::string::npos && !MakeFolders(into, path.substr(0, slash))) {
            return shown;
        }
        std::string target = into + "/" + path;
        // O_EXCL makes a second entry of the same path fail instead of overwriting the first.
        int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (out < 0) {
            return shown;
        }
        bool ok = true;
        ssize_t n;
        while ((n = archive_read_data(a.get(), buffer.data(), buffer.size())) > 0) {
            total += n;
            if (total > kMaxArchiveUnpacked ||
                write(out, buffer.data(), static_cast<size_t>(n)) != n) {
                ok = false;
                break;
            }
        }
        if (n < 0) {
            ok = false;
        }
        ok = fsync(out) == 0 && ok;
        close(out);
        if (!ok) {
            return shown;
        }
        sawLibrary = sawLibrary || isLibrary;
    }
    // Any result but ARCHIVE_OK ends the loop, a warning included; only the end of the archive is
    // a good end.
    if (rc != ARCHIVE_EOF) {
        return archive_error_string(a.get()) != nullptr ? archive_error_string(a.get()) : file;
    }
    // An archive with data files alone is refused under the name of the library it lacks.
    return sawLibrary ? std::string() : library;
}

} // namespace mornbell::plugins
