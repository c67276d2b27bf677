/*
 * Takes one installation off the disk, guided by its manifest, and reports what had to stay. All
 * refusals come first, before anything is deleted. Then the folder's contents go, working from one
 * open folder descriptor, followed by outside files that still belong to the installation and the
 * autostart entry. Whatever cannot be removed is collected in the report, and a single such item
 * ends the run with the manifest and the install list entry untouched. Only a clean run goes on to
 * the manifest, the settings and the list, and only the last installation on that list takes the
 * shared files with it.
 */
#include "uninstaller/removal.h"

#include "common/atomic_file.h"
#include "common/language_table.h"
#include "common/own_lines.h"
#include "common/settings_key.h"
#include "installer/folder_rules.h"
#include "installer/install_list.h"
#include "installer/install_settings.h"
#include "installer/manifest.h"
#include "installer/setup_steps.h"
#include "platform/desktop_entry.h"
#include "platform/xdg_autostart.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <strings.h>

namespace mornbell::uninstaller {
namespace {

using installer::EntryPlace;
using installer::Manifest;
using installer::ManifestEntry;

// The data folders below an installation; those after kKeptFrom stay when
// the user keeps his data.
constexpr const char* kDataFolders[] = {"Languages",  "Plugins",        "Anti_spam_filters",
                                        "HTML_files", "email_messages", "Reminders",
                                        "Characters"};
// "Languages" is the one data folder missing here, so it is removed even when the user keeps his
// data.
constexpr const char* kKeptFolders[] = {"Plugins",        "Anti_spam_filters", "HTML_files",
                                        "email_messages", "Reminders",         "Characters"};
// Files the programs write into the folder besides the payload.
constexpr const char* kProgramFiles[] = {"boot.log", "help.html", "help.html.sig", "README.md"};

// Line 50 ("OK") of the loaded language file, or its English text.
std::string OkText() {
    // The count is checked first because the loaded table may be shorter than 50 lines.
    return ProcessLanguageTable().Count() >= 50 ? Lang(50) : "OK";
}

// Compares without regard to case, as FindName does, so a folder spelled "plugins" is kept as
// well.
bool IsKept(const std::string& name) {
    for (const char* k : kKeptFolders) {
        if (strcasecmp(k, name.c_str()) == 0) {
            return true;
        }
    }
    return false;
}

// Holds references to the caller's log and to the report's list, so each item left behind goes
// straight into the report.
struct Remover {
    const RemovalLog& log;
    std::vector<std::string>& left;

    void Left(const std::string& path, const std::string& why) {
        left.push_back(path + " (" + why + ")");
        log(OwnText(kLineLeftInPlace, {path, why}));
    }

    // Removes `name` in `dirfd`: a file or a link is unlinked (a link's
    // target is never touched), a folder emptied and removed.
    bool RemoveAt(int parentFd, const std::string& name, const std::string& shown) {
        struct stat st {};
        if (fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // A name that is already gone counts as removed, so a repeated run does not stumble
            // over it.
            return errno == ENOENT;
        }
        if (!S_ISDIR(st.st_mode)) {
            bool ok = unlinkat(parentFd, name.c_str(), 0) == 0;
            // Taken before logging, since the log call may change errno.
            std::string why = ok ? "" : std::strerror(errno);
            log(OwnText(kLineDeletingFile, {shown, ok ? OkText() : OwnText(kLineRemoveError)}));
            if (!ok) {
                Left(shown, why);
            }
            return ok;
        }
        log(OwnText(kLineRemovingFolder, {shown}));
        // If the folder was replaced by a link after the check above, the open fails instead of
        // leading out of the installation.
        int fd = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            Left(shown, std::strerror(errno));
            return false;
        }
        DIR* dir = fdopendir(fd);
        if (dir == nullptr) {
            close(fd);
            Left(shown, std::strerror(errno));
            return false;
        }
        // The names are gathered before anything is deleted, because removing entries while
        // readdir is still going through them gives no dependable listing.
        std::vector<std::string> names;
        while (dirent* d = readdir(dir)) {
            std::string n = d->d_name;
            if (n != "." && n != "..") {
                names.push_back(n);
            }
        }
        bool ok = true;
        for (const std::string& n : names) {
            // The call stands before `&& ok` on purpose: the other way round, the first failure
            // would stop its siblings from being tried.
            ok = RemoveAt(::dirfd(dir), n, shown + "/" + n) && ok;
        }
        closedir(dir);
        if (unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) != 0) {
            // With something still inside, the folder is bound to fail too, so it is listed only
            // when its contents went without trouble.
            if (ok) {
                Left(shown, std::strerror(errno));
            }
            return false;
        }
        return ok;
    }
};

// The entry of `folderFd` whose name equals `name` without regard to case.
std::string FindName(int folderFd, const std::string& name) {
    // An exact match ends the search; otherwise the last name differing only in case is returned,
    // and empty when there is none or the folder cannot be read. With "readme.md" and "README.md"
    // both present, asking for "README.md" gives the exact one. The duplicate is needed because
    // closedir closes the descriptor it was given, and the caller goes on using its own.
    int fd = dup(folderFd);
    DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (dir == nullptr) {
        if (fd >= 0) {
            close(fd);
        }
        return {};
    }
    // A duplicate shares its read position with the original, so without this a second search
    // would start where the last one ended.
    rewinddir(dir);
    std::string found;
    while (dirent* d = readdir(dir)) {
        if (strcasecmp(d->d_name, name.c_str()) == 0) {
            found = d->d_name;
            if (found == name) {
                break;
            }
        }
    }
    closedir(dir);
    return found;
}

// Unlinks the manifest file `relative` below `folderFd`, walking its folders
// without following links.
void RemoveListedFile(int folderFd, const std::string& folder, const std::string& relative,
                      Remover& remover) {
    // The walk closes each descriptor as it steps down, so it starts from a duplicate. For
    // "Languages/a.lan" it opens "Languages", is left with "a.lan" as the rest, and looks that up
    // there.
    int fd = dup(folderFd);
    std::string rest = relative;
    size_t slash;
    while (fd >= 0 && (slash = rest.find('/')) != std::string::npos) {
        std::string part = rest.substr(0, slash);
        std::string real = FindName(fd, part);
        int next = real.empty()
                       ? -1
                       : openat(fd, real.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(fd);
        fd = next;
        rest = rest.substr(slash + 1);
    }
    if (fd < 0) {
        return; // its folder is gone, or is a link: nothing of ours to remove
    }
    std::string real = FindName(fd, rest);
    struct stat st {};
    if (!real.empty() && fstatat(fd, real.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode)) {
            remover.Left(folder + "/" + relative, "a folder in the place of a file");
        } else {
            remover.RemoveAt(fd, real, folder + "/" + relative);
        }
    }
    close(fd);
}

// Whether an outside file is still this installation's.
bool StillOurs(const ManifestEntry& e, const std::string& folder) {
    // A file with the recorded size and digest is ours. A changed one is ours only if it is a
    // desktop entry whose Exec line still names something below the folder. A file that fails this
    // is passed over by the caller and does not count as left.
    uint64_t size = 0;
    std::string sha;
    if (!installer::FileDigest(e.path, size, sha)) {
        return false;
    }
    if (size == e.size && sha == e.sha256) {
        return true;
    }
    if (!e.path.ends_with(".desktop")) {
        return false;
    }
    std::string text;
    std::vector<std::string> args;
    if (!ReadWholeFile(e.path, text, 1u << 20) ||
        !platform::ParseExecValue(platform::DesktopEntryValue(text, "Exec"), args)) {
        return false;
    }
    for (const std::string& a : args) {
        // The added slash keeps a neighbour apart: for "/opt/mb", an argument "/opt/mb2/run" does
        // not match.
        if (a.starts_with(folder + "/")) {
            return true;
        }
    }
    return false;
}

// Works by full path, for files that do not lie below the open folder. One that is already missing
// is logged as deleted.
void RemoveOutside(const std::string& path, const RemovalLog& log, std::vector<std::string>& left) {
    if (unlink(path.c_str()) == 0 || errno == ENOENT) {
        log(OwnText(kLineDeletingFile, {path, OkText()}));
        return;
    }
    std::string why = std::strerror(errno);
    log(OwnText(kLineDeletingFile, {path, OwnText(kLineRemoveError)}));
    left.push_back(path + " (" + why + ")");
}

} // namespace

RemovalReport RemoveInstallation(const RemovalRequest& request, const RemovalLog& log) {
    RemovalReport report;
    std::string folder = request.folder;
    // Paths below are built as folder plus "/", so "/opt/mb//" becomes "/opt/mb"; a lone "/" stays
    // as it is. A trailing slash would also make open follow a link in spite of O_NOFOLLOW.
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    report.error = installer::RemovalFolderProblem(folder, request.home);
    Manifest manifest;
    if (report.error.empty() && !installer::ReadManifest(folder, manifest)) {
        report.error = "refusing " + folder + ": its manifest cannot be read";
    }
    int folderFd = report.error.empty()
                       ? open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                       : -1;
    if (report.error.empty() && folderFd < 0) {
        report.error = "cannot open " + folder + ": " + std::strerror(errno);
    }
    if (!report.error.empty()) {
        report.refused = true;
        return report;
    }
    Remover remover{log, report.left};

    for (const ManifestEntry& e : manifest.Entries()) {
        // Listed files go even from folders that `keepData` spares, so what stays there is what
        // was not in the manifest. The manifest itself must outlast this loop for a later run.
        if (e.place == EntryPlace::Inside && e.path != installer::kManifestName) {
            RemoveListedFile(folderFd, folder, e.path, remover);
        }
    }
    for (const char* name : kProgramFiles) {
        std::string real = FindName(folderFd, name);
        if (!real.empty()) {
            remover.RemoveAt(folderFd, real, folder + "/" + real);
        }
    }
    for (const char* name : kDataFolders) {
        std::string real = FindName(folderFd, name);
        if (real.empty()) {
            continue;
        }
        if (request.keepData && IsKept(real)) {
            log(OwnText(kLineKeptData, {folder + "/" + real}));
            continue;
        }
        remover.RemoveAt(folderFd, real, folder + "/" + real);
    }

    // What is left besides the kept data is not ours.
    std::vector<std::string> rest;
    {
        int fd = dup(folderFd);
        DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
        if (dir != nullptr) {
            rewinddir(dir); // the descriptor's offset is shared with earlier reads
        }
        while (dir != nullptr) {
            dirent* d = readdir(dir);
            if (d == nullptr) {
                break;
            }
            std::string n = d->d_name;
            // These are meant to be there still; listed as left, they would keep the run from ever
            // being complete.
            if (n == "." || n == ".." || n == installer::kManifestName ||
                (request.keepData && IsKept(n))) {
                continue;
            }
            rest.push_back(n);
        }
        if (dir != nullptr) {
            closedir(dir);
        } else if (fd >= 0) {
            close(fd);
        }
    }
    for (const std::string& n : rest) {
        if (n.starts_with(".mornbell-new-") || n.starts_with(".mornbell-old-")) {
            remover.RemoveAt(folderFd, n, folder + "/" + n);
        } else {
            remover.Left(folder + "/" + n, "not installed by Mornbell");
        }
    }
    close(folderFd);

    log(OwnText(kLineRemovingMenu));
    log(OwnText(kLineRemovingDesktop));
    // Set aside for now: whether they may go is known only once the install list tells if other
    // installations remain.
    std::vector<ManifestEntry> shared;
    for (const ManifestEntry& e : manifest.Entries()) {
        if (e.place == EntryPlace::Shared) {
            shared.push_back(e);
        } else if (e.place == EntryPlace::Outside && StillOurs(e, folder)) {
            RemoveOutside(e.path, log, report.left);
        }
    }
    log(OwnText(kLineRemovingAutostart));
    platform::XdgAutostart autostart(folder, request.autostart);
    if (autostart.PointsInto(folder)) {
        RemoveOutside(autostart.File(), log, report.left);
    }

    report.complete = report.left.empty();
    if (!report.complete) {
        // Kept, so that the next run can finish the job.
        return report;
    }
    std::string manifestPath = folder + "/" + installer::kManifestName;
    // Comes after everything that can be left behind, since a later run has to read the manifest
    // before it may delete anything.
    unlink(manifestPath.c_str());
    if (!request.keepData) {
        log(OwnText(kLineRemovingFolder, {folder}));
        // Removes only an empty folder, so anything that turned up in the meantime stays.
        rmdir(folder.c_str());
    }
    // Settings go only when the request marks this installation as current and the user does not
    // keep his data.
    if (request.current && !request.keepData) {
        log(OwnText(kLineRemovingSettings));
        installer::DeleteKeyTree(Hive::CurrentUser, kSettingsRoot);
    }

    installer::InstallListFile list(request.shared + "/" + installer::kInstallListName);
    size_t remaining = 0;
    // Takes this folder off the list and yields how many others are still on it; above zero, the
    // shared files stay for them.
    if (!list.Remove(folder, remaining, report.error)) {
        report.complete = false;
        return report;
    }
    if (remaining > 0) {
        log(OwnText(kLineUpdatingList));
        return report;
    }
    report.last = true;
    log(OwnText(kLineRemovingShared));
    std::string uninstaller = request.shared + "/" + installer::kUninstallerName;
    std::string window = request.shared + "/" + installer::kUninstallWindowName;
    for (const ManifestEntry& e : shared) {
        if (e.path == uninstaller) {
            continue; // the running program goes last, by its caller
        }
        // The shared folder's own programs go whichever setup wrote them last.
        if (e.path == window || StillOurs(e, folder) ||
            e.path.ends_with(installer::kUninstallEntryName)) {
            RemoveOutside(e.path, log, report.left);
        }
    }
    // Filled in only on this path, so the caller gets a program to delete only after the last
    // installation is gone.
    report.uninstaller = uninstaller;
    log(OwnText(kLineRemovingUninstaller));
    return report;
}

} // namespace mornbell::uninstaller
