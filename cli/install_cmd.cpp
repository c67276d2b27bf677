/*
 * Reports what is installed for the current user and switches the autostart entry. Both commands
 * start from the folder in the PATH setting, where an empty string means not installed. The status
 * command prints its report even then, while the autostart command stops with an error. Status
 * gathers the facts first and then prints them as one JSON object or as text lines.
 */
#include "cli/cli_context.h"
#include "common/json_writer.h"
#include "common/path_case.h"
#include "common/settings_key.h"
#include "installer/install_list.h"
#include "installer/manifest.h"
#include "installer/setup_steps.h"
#include "platform/paths.h"
#include "platform/xdg_autostart.h"

namespace mornbell::cli {
namespace {

std::string InstalledFolder() {
    CSettingsKey root;
    return root.Open(Hive::CurrentUser, kSettingsRoot) ? root.Text("PATH") : std::string();
}

int Status(CliContext& ctx) {
    std::string folder = InstalledFolder();
    CSettingsKey root;
    std::string version =
        root.Open(Hive::CurrentUser, kSettingsRoot) ? root.Text("CURRENT_VERSION") : "";
    installer::Manifest manifest;
    // ReadManifest is tried only with a folder. CheckManifest runs either way, if need be on a
    // manifest that was never filled, and its counts are shown only when hasManifest is true.
    bool hasManifest = !folder.empty() && installer::ReadManifest(folder, manifest);
    installer::ManifestCheck check = installer::CheckManifest(manifest, folder);
    platform::XdgAutostart autostart(folder);
    installer::SetupPlaces places = installer::UserPlaces();
    std::vector<std::string> entries;
    // An empty desktop folder gives an empty candidate, which the test below skips; joined without
    // this check it would become a path at the file system root. Only entries that exist are
    // listed.
    for (const std::string& e :
         {places.applications + "/" + installer::kMenuEntryName,
          places.applications + "/" + installer::kUninstallEntryName,
          places.desktop.empty() ? std::string()
                                 : places.desktop + "/" + installer::kMenuEntryName}) {
        if (!e.empty() && FileExists(e)) {
            entries.push_back(e);
        }
    }
    std::vector<std::string> listed;
    std::string error;
    // A list that cannot be read does not stop the report.
    installer::InstallListFile(places.shared + "/" + installer::kInstallListName)
        .Read(listed, error);
    // The folder test keeps autostart reported as off when nothing is installed, whatever Enabled
    // would say.
    bool enabled = !folder.empty() && autostart.Enabled();
    if (ctx.json) {
        JsonWriter json;
        json.BeginObject().Field("path", folder).Field("version", version).Key("manifest");
        // The manifest key is written in both cases: null tells a manifest that was not read apart
        // from one with zero counts.
        if (hasManifest) {
            json.BeginObject()
                .Field("files", check.files)
                .Field("missing", check.missing)
                .Field("changed", check.changed)
                .EndObject();
        } else {
            json.Null();
        }
        json.Field("autostart", enabled).Key("entries").BeginArray();
        for (const std::string& e : entries) {
            json.String(e);
        }
        json.EndArray().Key("installations").BeginArray();
        for (const std::string& f : listed) {
            json.String(f);
        }
        json.EndArray().EndObject();
        ctx.Print(json.Text());
        return kExitOk;
    }
    ctx.Print("path: " + (folder.empty() ? std::string("(not installed)") : folder));
    ctx.Print("version: " + version);
    ctx.Print(hasManifest ? "manifest: " + std::to_string(check.files) + " files, " +
                                std::to_string(check.missing) + " missing, " +
                                std::to_string(check.changed) + " changed"
                          : std::string("manifest: none"));
    ctx.Print(std::string("autostart: ") + (enabled ? "on" : "off"));
    for (const std::string& e : entries) {
        ctx.Print("entry: " + e);
    }
    for (const std::string& f : listed) {
        ctx.Print("installation: " + f);
    }
    return kExitOk;
}

} // namespace

int RunInstallCommand(CliContext& ctx) {
    if (ctx.args.size() == 1 && ctx.args[0] == "status") {
        return Status(ctx);
    }
    return ctx.Usage("install status");
}

int RunAutostartCommand(CliContext& ctx) {
    if (ctx.args.size() > 1 ||
        (ctx.args.size() == 1 && ctx.args[0] != "on" && ctx.args[0] != "off")) {
        return ctx.Usage("autostart [on|off]");
    }
    std::string folder = InstalledFolder();
    if (folder.empty()) {
        return ctx.Fail("Mornbell is not installed for this user (no PATH setting)");
    }
    platform::XdgAutostart autostart(folder);
    // With on or off the entry is changed first; Enabled is then asked, so the output shows the
    // state found afterwards and not the requested one. Without a word the command only reports.
    if (ctx.args.size() == 1) {
        std::string error;
        if (!autostart.Set(ctx.args[0] == "on", error)) {
            return ctx.Fail(error);
        }
    }
    bool enabled = autostart.Enabled();
    if (ctx.json) {
        JsonWriter json;
        json.BeginObject()
            .Field("enabled", enabled)
            .Field("file", autostart.File())
            .Field("exec", autostart.Exec())
            .EndObject();
        ctx.Print(json.Text());
    } else {
        ctx.Print(std::string(enabled ? "on: " : "off: ") + autostart.File());
    }
    return kExitOk;
}

} // namespace mornbell::cli
