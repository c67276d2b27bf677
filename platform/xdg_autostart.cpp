/*
 * Turns starting at login on and off by writing or deleting one desktop entry in the autostart
 * folder. That file is the only state: each query reads it anew, so changes made by other tools
 * count at once. The install folder is used to build the entry, and for the command when no usable
 * entry exists.
 */
#include "platform/xdg_autostart.h"

#include "common/atomic_file.h"
#include "platform/desktop_entry.h"
#include "platform/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mornbell::platform {
namespace {

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// Creates each level in turn: "/a/b" makes "/a", then "/a/b" once no further slash is found.
// Levels that exist are passed over.
bool MakeFolders(const std::string& path) {
    for (size_t pos = path.find('/', 1);; pos = path.find('/', pos + 1)) {
        std::string dir = path.substr(0, pos);
        if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
            return false;
        }
        if (pos == std::string::npos) {
            return true;
        }
    }
}

} // namespace

XdgAutostart::XdgAutostart(std::string installFolder, std::string autostartFolder)
    : installFolder_(std::move(installFolder)),
      folder_(autostartFolder.empty() ? AutostartFolder() : std::move(autostartFolder)) {
    // Trailing slashes go so that joined paths have a single one; a lone "/" is kept.
    while (installFolder_.size() > 1 && installFolder_.back() == '/') {
        installFolder_.pop_back();
    }
    file_ = folder_ + "/" + kEntryName;
}

bool XdgAutostart::Enabled() const {
    std::string text;
    if (!ReadWholeFile(file_, text, 1u << 20)) {
        return false;
    }
    // Two keys can switch off an entry that is still there. Letter case is ignored, and any other
    // value leaves it on.
    return Lower(DesktopEntryValue(text, "Hidden")) != "true" &&
           Lower(DesktopEntryValue(text, "X-GNOME-Autostart-enabled")) != "false";
}

std::string XdgAutostart::EntryText() const {
    DesktopEntry e;
    e.name = "Mornbell";
    e.comment = "Starts Mornbell when you log in";
    // Exec() falls back to this same path, so both must change together.
    e.exec = {installFolder_ + "/Launch"};
    e.path = installFolder_;
    e.icon = "kestrowan-mornbell";
    e.noDisplay = true;
    return FormatDesktopEntry(e);
}

bool XdgAutostart::Set(bool on, std::string& error) {
    if (!on) {
        // An entry that is already gone counts as success.
        if (unlink(file_.c_str()) != 0 && errno != ENOENT) {
            error = "cannot remove " + file_ + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }
    // Checked before anything is created, so a refused path leaves the disk untouched.
    std::string problem = DesktopPathProblem(installFolder_);
    if (!problem.empty()) {
        error = problem;
        return false;
    }
    if (!MakeFolders(folder_)) {
        error = "cannot create " + folder_ + ": " + std::strerror(errno);
        return false;
    }
    std::string why;
    if (!WriteFileAtomically(file_, EntryText(), &why)) {
        error = "cannot write " + file_ + ": " + why;
        return false;
    }
    return true;
}

std::string XdgAutostart::Exec() const {
    std::string text;
    std::vector<std::string> args;
    if (ReadWholeFile(file_, text, 1u << 20) &&
        ParseExecValue(DesktopEntryValue(text, "Exec"), args) && !args.empty()) {
        return args[0];
    }
    return installFolder_ + "/Launch";
}

bool XdgAutostart::PointsInto(const std::string& folder) const {
    std::string text;
    std::vector<std::string> args;
    if (!ReadWholeFile(file_, text, 1u << 20) ||
        !ParseExecValue(DesktopEntryValue(text, "Exec"), args) || args.empty()) {
        return false;
    }
    std::string prefix = folder;
    while (prefix.size() > 1 && prefix.back() == '/') {
        prefix.pop_back();
    }
    prefix += '/';
    // The added slash keeps the match to whole folder names: "/opt/app" becomes "/opt/app/", which
    // "/opt/app2/Launch" does not start with. The comparison is purely textual and resolves no
    // links.
    return args[0].compare(0, prefix.size(), prefix) == 0;
}

} // namespace mornbell::platform
