#pragma once

#include "installer/install_job.h"
#include "installer/install_settings.h"
#include "installer/manifest.h"

#include <optional>
#include <string>
#include <vector>

namespace mornbell::installer {

// Where the pieces outside the installation folder go.
struct SetupPlaces {
    std::string home;         // never an installation folder
    std::string shared;       // the uninstaller and the list of installations
    std::string applications; // menu and uninstall entries
    std::string icons;        // the hicolor theme folder
    std::string desktop;      // empty when the user has none
    std::string autostart;
};
// The places of this user (platform/paths).
SetupPlaces UserPlaces();

inline constexpr const char* kMenuEntryName = "kestrowan-mornbell.desktop";
inline constexpr const char* kUninstallEntryName = "kestrowan-mornbell-uninstall.desktop";
inline constexpr const char* kIconName = "kestrowan-mornbell";
inline constexpr const char* kUninstallerName = "mornbell_uninstall";
// Its pages, a program of their own beside it.
inline constexpr const char* kUninstallWindowName = "mornbell_uninstall_window";

// The last page's choices.
struct FinishChoices {
    bool autostart = true;
    bool desktop = true;
    bool menu = true;
};

// The copy step: folder rules, free space, the payload (staged, renamed,
// undone on failure), the migration of old settings, the settings root, the
// uninstall entry, the manifest, and last the entry in the list of
// installations. `files` holds the folder's payload with relative targets;
// `uninstaller` and `icon` are placed by this step.
struct CopyRequest {
    std::string folder;
    int language = 1;
    std::string version;
    std::vector<PayloadFile> files;
    std::string_view uninstaller;     // the uninstaller program's bytes, may be empty
    std::string_view icon;            // SVG, may be empty
    std::string_view uninstallWindow; // its pages' program, may be empty
    std::string uninstallerSha256;    // their digests when known
    std::string iconSha256;
    std::string uninstallWindowSha256;
    // Status texts of the first and the last step, in the user's language.
    std::string preparingText = "Preparing / updating uninstallation files";
    std::string registryText = "Creating registry...";
    // When the choices of the last page are known already (no pages), the
    // finish step runs inside this one, and the manifest is written once.
    std::optional<FinishChoices> finish;
};
struct CopyResult {
    bool ok = false;
    std::string error;
    Migration migration;
    Manifest manifest;
    std::vector<std::string> finishErrors; // of `finish`; none stops the step
};
CopyResult RunCopyStep(const CopyRequest& request, const SetupPlaces& places,
                       const InstallStatus& status);

// Writes or removes the log-on start and writes the chosen entries, adding
// each file to the folder's manifest. The errors are collected; none stops
// the others.
std::vector<std::string> RunFinishStep(const std::string& folder, const FinishChoices& choices,
                                       const SetupPlaces& places);

// The program the menu and desktop entries start: Launch when the folder
// holds it, else the tray program itself.
std::string StarterProgram(const std::string& folder);

// Entry texts.
std::string MenuEntryText(const std::string& folder);
std::string UninstallEntryText(const std::string& uninstaller);

// Reads the manifest of `folder`; false when there is none or it is broken.
bool ReadManifest(const std::string& folder, Manifest& manifest);
bool WriteManifest(const std::string& folder, const Manifest& manifest, std::string& error);

} // namespace mornbell::installer
