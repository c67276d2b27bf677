/*
 * Carries out setup's copy and finish steps and builds the desktop entry texts they write. The
 * copy step turns a request into a list of payload files, lets InstallFiles place them and takes
 * over the manifest that comes back. Later stages add what they write outside the folder to that
 * same manifest, which goes to disk only near the end. The finish step may run inside the copy
 * step or afterwards; in the second case it reads the manifest back from the folder, so the copy
 * step has to come first.
 */
#include "installer/setup_steps.h"

#include "common/atomic_file.h"
#include "common/path_case.h"
#include "installer/folder_rules.h"
#include "installer/install_list.h"
#include "platform/desktop_entry.h"
#include "platform/paths.h"
#include "platform/xdg_autostart.h"

#include <sys/stat.h>

namespace mornbell::installer {
namespace {

// Since stat follows symbolic links, a link to a regular file counts as a file; a folder, a
// dangling link or a missing path does not.
bool IsFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Writes an outside file and lists it in the manifest.
bool PlaceOutside(const std::string& path, const std::string& text, unsigned mode, EntryPlace place,
                  Manifest& manifest, std::vector<std::string>& errors) {
    std::string error;
    // The manifest is touched only after the write succeeded, so a failed file adds an error but
    // no entry that the uninstaller would look for.
    if (!WriteOutsideFile(path, text, mode, error)) {
        errors.push_back(error);
        return false;
    }
    manifest.Add(place, path, text);
    return true;
}

// The log-on start and the chosen entries, each added to `manifest`.
void PlaceFinishEntries(const std::string& folder, const FinishChoices& choices,
                        const SetupPlaces& places, Manifest& manifest,
                        std::vector<std::string>& errors) {
    platform::XdgAutostart autostart(folder, places.autostart);
    std::string error;
    // Set runs for both answers, because a cleared choice has to take away a log-on start from
    // before. When it fails, neither branch below runs and the manifest keeps what it had.
    if (!autostart.Set(choices.autostart, error)) {
        errors.push_back(error);
    } else if (choices.autostart) {
        manifest.Add(EntryPlace::Outside, autostart.File(), autostart.EntryText());
    } else {
        manifest.Remove(autostart.File());
    }
    std::string entry = MenuEntryText(folder);
    // Unlike the log-on start, a cleared choice here only skips the writing; nothing is removed.
    // The desktop copy gets the execute bits because some desktops refuse to start a desktop file
    // without them, while the menu copy needs none.
    if (choices.desktop && !places.desktop.empty()) {
        PlaceOutside(places.desktop + "/" + kMenuEntryName, entry, 0755, EntryPlace::Outside,
                     manifest, errors);
    }
    if (choices.menu) {
        PlaceOutside(places.applications + "/" + kMenuEntryName, entry, 0644, EntryPlace::Outside,
                     manifest, errors);
    }
}

} // namespace

SetupPlaces UserPlaces() {
    SetupPlaces p;
    p.home = platform::HomeFolder();
    p.shared = platform::SharedFolder();
    p.applications = platform::ApplicationsFolder();
    p.icons = platform::IconThemeFolder();
    p.desktop = platform::UserDesktopFolder();
    p.autostart = platform::AutostartFolder();
    return p;
}

std::string StarterProgram(const std::string& folder) {
    std::string launch = folder + "/Launch";
    // The choice depends on what is on disk at this moment, so the entry text has to be built
    // after the payload is in place; before that the answer would be the tray program even if
    // Launch is about to arrive.
    return IsFile(launch) ? launch : folder + "/mornbell";
}

std::string MenuEntryText(const std::string& folder) {
    platform::DesktopEntry e;
    e.name = "Mornbell";
    e.genericName = "Personal organiser";
    e.comment = "Reminders, mail checks and a window killer in the tray";
    e.exec = {StarterProgram(folder)};
    e.path = folder;
    e.icon = kIconName;
    e.categories = "Office;Calendar;";
    // Offered only when the folder holds the program, so that the menu shows no action that cannot
    // start.
    if (IsFile(folder + "/BackUp")) {
        e.actions.push_back({"BackUp", "BackUp", {folder + "/BackUp"}});
    }
    e.actions.push_back({"ReadMe", "Read me", {"xdg-open", folder + "/Readme.txt"}});
    // Without help.html the Help action opens the same text as the Read me action.
    std::string help =
        IsFile(folder + "/help.html") ? folder + "/help.html" : folder + "/Readme.txt";
    e.actions.push_back({"Help", "Help", {"xdg-open", help}});
    return platform::FormatDesktopEntry(e);
}

std::string UninstallEntryText(const std::string& uninstaller) {
    platform::DesktopEntry e;
    e.name = "Uninstall Mornbell";
    e.comment = "Removes your installation of Mornbell";
    e.exec = {uninstaller};
    e.icon = kIconName;
    e.categories = "Settings;";
    return platform::FormatDesktopEntry(e);
}

bool ReadManifest(const std::string& folder, Manifest& manifest) {
    std::string text;
    // Parse runs only after a successful read, so a failed read leaves `manifest` as the caller
    // passed it.
    return ReadWholeFile(folder + "/" + kManifestName, text, 16u << 20) &&
           Manifest::Parse(text, manifest);
}

bool WriteManifest(const std::string& folder, const Manifest& manifest, std::string& error) {
    return WriteFileAtomically(folder + "/" + kManifestName, manifest.Format(), &error);
}

CopyResult RunCopyStep(const CopyRequest& request, const SetupPlaces& places,
                       const InstallStatus& status) {
    CopyResult result;
    std::string folder = request.folder;
    // "/opt/Mornbell//" becomes "/opt/Mornbell", while "/" alone stays because of the size test.
    // The checks, the manifest, the entries and the list of installations below all use this one
    // spelling.
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    // The problem text is also the verdict: empty means the folder is acceptable. A refusal
    // returns before anything has been written.
    result.error = InstallFolderProblem(folder, places.home);
    if (!result.error.empty()) {
        return result;
    }
    status(request.preparingText, 3);
    std::vector<PayloadFile> files = request.files;
    std::string uninstaller = places.shared + "/" + kUninstallerName;
    if (!request.uninstaller.empty()) {
        // Pieces outside the folder carry an absolute target, unlike the relative ones in
        // request.files. Going through the same InstallFiles call, they share its fate with the
        // rest of the payload. Empty bytes mean that the piece is not carried and is skipped.
        files.push_back({uninstaller, request.uninstaller, true, 9, EntryPlace::Shared,
                         request.uninstallerSha256});
    }
    if (!request.uninstallWindow.empty()) {
        files.push_back({places.shared + "/" + kUninstallWindowName, request.uninstallWindow, true,
                         9, EntryPlace::Shared, request.uninstallWindowSha256});
    }
    if (!request.icon.empty()) {
        // Every installation of the user shows the same icon: it goes with the last.
        files.push_back({places.icons + "/scalable/apps/" + kIconName + ".svg", request.icon, false,
                         16, EntryPlace::Shared, request.iconSha256});
    }
    InstallOutcome copied = InstallFiles(folder, files, status);
    if (!copied.ok) {
        result.error = copied.error;
        return result;
    }
    // From here on this manifest is the only record of what was written, and each later stage adds
    // to it.
    result.manifest = std::move(copied.manifest);

    status(request.registryText, 100);
    result.migration = MigrateMachineSettings(folder);
    if (!WriteInstallSettings(folder, request.language, request.version, result.error)) {
        return result;
    }
    std::vector<std::string> errors;
    // The entry starts the uninstaller, so it is written only when this run has just placed that
    // program.
    if (!request.uninstaller.empty()) {
        PlaceOutside(places.applications + "/" + kUninstallEntryName,
                     UninstallEntryText(uninstaller), 0644, EntryPlace::Shared, result.manifest,
                     errors);
    }
    // A failure of the uninstall entry ends the step, whereas errors of the finish choices are
    // only collected in finishErrors.
    if (!errors.empty()) {
        result.error = errors.front();
        return result;
    }
    // This has to come before WriteManifest, or the files it places would be absent from the
    // manifest on disk.
    if (request.finish) {
        PlaceFinishEntries(folder, *request.finish, places, result.manifest, result.finishErrors);
    }
    if (!WriteManifest(folder, result.manifest, result.error)) {
        return result;
    }
    // Last: only a complete installation is listed.
    InstallListFile list(places.shared + "/" + kInstallListName);
    if (!list.Add(folder, result.error)) {
        return result;
    }
    result.ok = true;
    return result;
}

std::vector<std::string> RunFinishStep(const std::string& folder, const FinishChoices& choices,
                                       const SetupPlaces& places) {
    std::vector<std::string> errors;
    Manifest manifest;
    ReadManifest(folder, manifest);
    // The manifest is loaded first so that the rewritten one still names the payload files beside
    // the entries added here.
    PlaceFinishEntries(folder, choices, places, manifest, errors);
    std::string error;
    // Written even when some entries failed, so that those that did succeed are on record.
    if (!WriteManifest(folder, manifest, error)) {
        errors.push_back(error);
    }
    return errors;
}

} // namespace mornbell::installer
