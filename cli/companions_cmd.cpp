/*
 * Runs three maintenance commands: the periodic checks, the backup work and the fetch of the help
 * file. Each handler takes its options out of args, checks that only the expected words remain,
 * calls the module that does the work and prints the result as JSON or plain text. Periodic checks
 * and backups get the program folder from InstallFolder, while the help fetch reads its folder
 * from the user's settings.
 */
#include "cli/cli_context.h"
#include "common/json_writer.h"
#include "common/settings_key.h"
#include "companions/backup.h"
#include "core/periodic_checks.h"
#include "helpfetch/help_download.h"
#include "platform/instance_request.h"
#include "platform/program_folder.h"

#include <cstdio>

namespace mornbell::cli {
namespace {

std::string DateText(const CivilDate& d) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
    return text;
}

std::string Joined(const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& s : list) {
        out += (out.empty() ? "" : ", ") + s;
    }
    return out;
}

} // namespace

int RunPeriodicCommand(CliContext& ctx) {
    std::string text;
    bool missing = false;
    std::time_t now = std::time(nullptr);
    // ParseLocalMinute runs only when --now was found with a value; otherwise now keeps the
    // current time. A bare --now at the end makes TakeOption return false, which is why missing is
    // tested separately below.
    if (ctx.TakeOption("--now", text, missing) && !ParseLocalMinute(text, now)) {
        return ctx.Usage("--now takes \"YYYY-MM-DD HH:MM\"");
    }
    if (missing) {
        return ctx.Usage("--now needs \"YYYY-MM-DD HH:MM\"");
    }
    bool dryRun = ctx.TakeFlag("--dry-run");
    if (!ctx.args.empty()) {
        return ctx.Usage("usage: periodic [--now \"YYYY-MM-DD HH:MM\"] [--dry-run]");
    }
    FolderStarter starter(companions::InstallFolder(platform::GetProgramFolder()));
    // A dry run asks only for the plan at the given time; the real run hands over the starter as
    // well.
    PeriodicPlan plan =
        dryRun ? PlanPeriodicChecks(now) : RunPeriodicChecks(starter, static_cast<int64_t>(now));
    // Both answers depend on the same program: a planned upgrade or plugin check is reported as
    // yes only when kUpgradeProgram exists in the folder. The backup part is reported as planned,
    // without such a test.
    bool upgrade = plan.upgrade && starter.Exists(kUpgradeProgram);
    bool plugins = plan.plugins && starter.Exists(kUpgradeProgram);
    const BackupCheck& b = plan.backup;
    if (ctx.json) {
        JsonWriter json;
        json.BeginObject()
            .Field("upgrade", upgrade)
            .Field("plugins", plugins)
            .Key("backup")
            .BeginObject()
            .Field("due", b.due)
            .Field("daysSince", static_cast<long long>(b.daysSince))
            .Field("period", static_cast<long long>(b.period))
            .Field("lastRun", DateText(b.lastRun))
            .EndObject()
            .EndObject();
        ctx.Print(json.Text());
    } else {
        ctx.Print(std::string("upgrade ") + (upgrade ? "yes" : "no") + "\nplugins " +
                  (plugins ? "yes" : "no") + "\nbackup " + (b.due ? "due" : "not due") + " (" +
                  std::to_string(b.daysSince) + " of " + std::to_string(b.period) + " days since " +
                  DateText(b.lastRun) + ")");
    }
    return kExitOk;
}

int RunBackupCommand(CliContext& ctx) {
    const char* usage = "usage: backup path TEXT | run [--to DIR] | restore DIR";
    if (ctx.args.empty()) {
        return ctx.Usage(usage);
    }
    const std::string sub = ctx.args[0];
    if (sub == "path") {
        if (ctx.args.size() != 2) {
            return ctx.Usage(usage);
        }
        std::string folder = BackupFolderFor(ctx.args[1]);
        if (ctx.json) {
            JsonWriter json;
            json.BeginObject().Field("path", folder).EndObject();
            ctx.Print(json.Text());
        } else {
            ctx.Print(folder);
        }
        return kExitOk;
    }
    const std::string program = companions::InstallFolder(platform::GetProgramFolder());
    if (sub == "run") {
        std::string to;
        bool missing = false;
        // Taking --to out first leaves just the word run, so the size test also catches stray
        // words and a second --to.
        bool given = ctx.TakeOption("--to", to, missing);
        if (missing || ctx.args.size() != 1) {
            return ctx.Usage(usage);
        }
        // A folder given by hand goes through BackupFolderFor, as in the path command, so "backup
        // path DIR" shows beforehand which folder "run --to DIR" hands to RunBackup. The stored
        // folder is used as it is.
        std::string folder = given ? BackupFolderFor(to) : companions::StoredBackupFolder();
        if (folder.empty()) {
            return ctx.Fail("no backup folder is stored; give one with --to DIR");
        }
        companions::BackupResult r = companions::RunBackup(program, folder);
        if (!r.ok) {
            return ctx.Fail(r.error);
        }
        if (ctx.json) {
            JsonWriter json;
            json.BeginObject()
                .Field("folder", r.folder)
                .Field("files", r.files)
                .Field("bytes", static_cast<long long>(r.bytes))
                .EndObject();
            ctx.Print(json.Text());
        } else {
            ctx.Print(r.folder + "\t" + std::to_string(r.files) + " files");
        }
        return kExitOk;
    }
    if (sub == "restore") {
        if (ctx.args.size() != 2) {
            return ctx.Usage(usage);
        }
        companions::RestoreResult r = companions::RestoreBackup(ctx.args[1], program);
        if (!r.ok) {
            return ctx.Fail(r.error);
        }
        // Both notices go out only after a successful restore; without them the running copy could
        // go on with the settings and accounts it read before.
        TellChanged(platform::kChangedSettings);
        TellChanged(platform::kChangedAccounts);
        if (ctx.json) {
            JsonWriter json;
            // The passwords array is present even when empty, while the text form adds its line
            // only when there is something to type.
            json.BeginObject().Field("files", r.files).Field("kept", r.kept).Key("passwords");
            json.BeginArray();
            for (const std::string& p : r.passwordsToType) {
                json.String(p);
            }
            json.EndArray().EndObject();
            ctx.Print(json.Text());
        } else {
            ctx.Print(std::to_string(r.files) + " files restored" +
                      (r.kept.empty() ? "" : "; replaced ones kept in " + r.kept));
            if (!r.passwordsToType.empty()) {
                ctx.Print("type these passwords again: " + Joined(r.passwordsToType));
            }
        }
        return kExitOk;
    }
    return ctx.Usage(usage);
}

int RunHelpfileCommand(CliContext& ctx) {
    std::string timeout;
    bool missing = false;
    helpfetch::HelpSource source = helpfetch::ReadHelpSource();
    // One number replaces both limits: --timeout 30 sets the connect and the stall limit to 30
    // seconds. Without the option the values from ReadHelpSource stay. 0 and 601 are refused, and
    // so is 30s, since ParseInt takes no letters.
    if (ctx.TakeOption("--timeout", timeout, missing)) {
        int seconds = 0;
        if (!ParseInt(timeout, seconds) || seconds < 1 || seconds > 600) {
            return ctx.Usage("--timeout takes 1 to 600 seconds");
        }
        source.connectTimeoutSeconds = seconds;
        source.stallSeconds = seconds;
    }
    if (missing || ctx.args.size() != 1 || ctx.args[0] != "fetch") {
        return ctx.Usage("usage: helpfile fetch [--timeout S]");
    }
    LoadLanguageFile();
    CSettingsKey root;
    std::string folder;
    // When the key cannot be opened, folder stays empty and the fetch is still called, so the
    // outcome is told by its report.
    if (root.Open(Hive::CurrentUser, kSettingsRoot)) {
        folder = root.Text(kInstallFolderValue);
    }
    helpfetch::HelpReport r = helpfetch::FetchHelp(source, folder, {}, nullptr);
    if (ctx.json) {
        JsonWriter json;
        json.BeginObject()
            .Field("status", r.status)
            .Field("bytes", static_cast<long long>(r.bytes))
            .Field("verified", r.verified)
            .Field("installed", r.installed)
            .Field("message", r.message)
            .EndObject();
        ctx.Print(json.Text());
    } else {
        ctx.Print(r.installed ? r.status : r.status + ": " + r.message);
    }
    // The exit code follows installed alone, so a full report can be printed and the command still
    // return kExitFailed.
    return r.installed ? kExitOk : kExitFailed;
}

} // namespace mornbell::cli
