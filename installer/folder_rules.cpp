/*
 * Decides whether a folder may receive an installation or be removed as one, and answers with a
 * reason or an empty string. Both questions first pass the same test of the place itself, which
 * refuses dangerous or unusable paths. An installation then looks at what the folder already
 * holds, while a removal demands a manifest. Nothing on the disk is changed here.
 */
#include "installer/folder_rules.h"

#include "installer/install_list.h"
#include "installer/manifest.h"
#include "platform/desktop_entry.h"

#include <dirent.h>
#include <sys/stat.h>

#include <array>
#include <strings.h>

namespace mornbell::installer {
namespace {

// Compared without regard to case by IsProductName.
constexpr std::array kProductNames = {
    "Languages", "Plugins",  "Anti_spam_filters", "HTML_files",  "email_messages",
    "Reminders", "mornbell", "mornbellctl",       "manualfetch", "Launch",
    "upgrade",   "BackUp",   "boot.log",          "help.html",   kManifestName,
};

// The added slash keeps "/home/an" from counting as above "/home/anna". The root needs its own
// case, since "/" plus a slash would match no ordinary path.
bool IsAncestorOrSelf(const std::string& folder, const std::string& of) {
    if (folder == "/") {
        return true;
    }
    return of == folder || of.starts_with(folder + "/");
}

std::string PlaceProblem(const std::string& folder, const std::string& home) {
    if (folder.empty() || folder[0] != '/') {
        return "the folder must be given as an absolute path";
    }
    std::string problem = InstallListProblem(folder);
    if (problem.empty()) {
        problem = platform::DesktopPathProblem(folder);
    }
    if (!problem.empty()) {
        return problem;
    }
    std::string canonical = CanonicalFolder(folder);
    std::string canonicalHome = CanonicalFolder(home);
    // The last test refuses folders directly below the root: "/opt" has no second slash,
    // "/opt/mornbell" has one. The paths are compared in canonical form, so another spelling of
    // the home folder is meant to be caught too.
    if (IsAncestorOrSelf(canonical, canonicalHome) || IsAncestorOrSelf(canonical, "/home") ||
        canonical.find('/', 1) == std::string::npos) {
        return "refusing " + folder + ": the root, the home folder or a folder above it";
    }
    struct stat st {};
    std::string trimmed = folder;
    // With a trailing slash lstat would follow a symbolic link and report the folder behind it, so
    // the slashes go first; "/" itself is kept.
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    if (lstat(trimmed.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        return S_ISLNK(st.st_mode) ? "refusing " + folder + ": it is a symbolic link"
                                   : "refusing " + folder + ": it is a file, not a folder";
    }
    return {};
}

} // namespace

bool IsProductName(const std::string& name) {
    for (const char* n : kProductNames) {
        if (strcasecmp(n, name.c_str()) == 0) {
            return true;
        }
    }
    return false;
}

std::string InstallFolderProblem(const std::string& folder, const std::string& home) {
    std::string problem = PlaceProblem(folder, home);
    if (!problem.empty()) {
        return problem;
    }
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return {}; // created by the installation
    }
    // One known name is enough to accept a folder with other files in it, so an existing
    // installation can be updated. An empty folder sets neither flag and is accepted.
    bool foreign = false;
    bool ours = false;
    while (dirent* d = readdir(dir)) {
        std::string name = d->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        if (IsProductName(name)) {
            ours = true;
        } else {
            foreign = true;
        }
    }
    closedir(dir);
    if (foreign && !ours) {
        return "refusing " + folder + ": it holds other files; choose an empty folder or a new one";
    }
    return {};
}

std::string RemovalFolderProblem(const std::string& folder, const std::string& home) {
    std::string problem = PlaceProblem(folder, home);
    if (!problem.empty()) {
        return problem;
    }
    struct stat st {};
    std::string manifest = folder + "/" + kManifestName;
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return "no installation folder " + folder;
    }
    // lstat does not follow links, so a symbolic link with the manifest's name is not accepted as
    // one.
    if (lstat(manifest.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return "refusing " + folder + ": it holds no manifest of a Mornbell installation";
    }
    return {};
}

} // namespace mornbell::installer
