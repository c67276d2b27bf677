/*
 * Carries out the steps of an uninstall around the removal itself: arguments, language, the
 * request, ending the running copy, the closing report and the shared programs. Messages leave
 * through a callback, so the same checks serve a console and windows. The request and the report
 * carry the state from step to step, apart from the process-wide language table, which must be
 * loaded before the steps that tell something.
 */
#include "uninstaller/uninstall_flow.h"

#include "common/language_table.h"
#include "common/own_lines.h"
#include "common/settings_key.h"
#include "installer/folder_rules.h"
#include "installer/install_list.h"
#include "installer/setup_steps.h"
#include "platform/paths.h"
#include "platform/single_instance.h"

#include <unistd.h>

#include <chrono>
#include <thread>

namespace mornbell::uninstaller {

bool ParseUninstallArgs(int argc, char** argv, UninstallOptions& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--unattended") {
            o.unattended = true;
        } else if (a == "--keep-data") {
            o.keepData = true;
        } else if (a == "--target" && i + 1 < argc && argv[i + 1][0] != '\0') {
            o.target = argv[++i];
        } else {
            return false;
        }
    }
    // Judged after the loop, so order is free: "--target /x --unattended" passes, "--target /x"
    // alone fails, and no arguments at all pass.
    return o.unattended || (!o.keepData && o.target.empty());
}

bool LoadUninstallLanguage(std::string_view english, const UninstallTell& tell) {
    CSettingsKey root;
    std::string path;
    if (root.Open(Hive::CurrentUser, kSettingsRoot)) {
        path = root.Text("szLanguagePath");
    }
    root.Close();
    if (!path.empty()) {
        LanguageLoadHooks hooks;
        hooks.helperVariant = true;
        hooks.sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
        hooks.message = [&tell](const std::string& text, const std::string& caption) {
            tell(text, caption, 16);
        };
        if (ProcessLanguageTable().Load(path, hooks) == LanguageLoadResult::Loaded) {
            return true;
        }
        // A path of 1 to 4 characters that failed to load ends the run; a longer one falls back to
        // English.
        if (path.size() < 5) {
            return false;
        }
    }
    ProcessLanguageTable().LoadBytes(english);
    return true;
}

bool PrepareRemoval(const UninstallOptions& o, const UninstallTell& tell, RemovalRequest& request) {
    std::string current;
    CSettingsKey root;
    bool hasRoot = root.Open(Hive::CurrentUser, kSettingsRoot) != 0;
    if (hasRoot) {
        current = root.Text("PATH");
    }
    root.Close();
    if (!hasRoot && o.target.empty()) {
        tell(OwnText(kLineNoSettingsHere), OwnText(kLineUninstallCaption), 48);
        return false;
    }
    std::string folder = o.target.empty() ? current : o.target;
    request.folder = folder;
    // True only when the folder is the one in PATH. Removing an older copy beside it must leave
    // this false, or the settings of the copy in use would go too.
    request.current = !current.empty() && installer::SameFolder(folder, current);
    request.keepData = o.keepData;
    request.home = platform::HomeFolder();
    request.shared = platform::SharedFolder();
    request.autostart = platform::AutostartFolder();
    // The request is already filled here, so a caller must not use it after false.
    std::string problem = installer::RemovalFolderProblem(folder, request.home);
    if (!problem.empty()) {
        tell(OwnText(kLineInvalidRemovePath, {problem}), Lang(45), 16);
        tell(OwnText(kLinePathSetting, {current}), Lang(45), 16);
        return false;
    }
    return true;
}

bool EndRunningCopy() {
    if (!platform::InstanceLockHeld()) {
        return true;
    }
    std::string error;
    platform::SendQuitRequest(error);
    // Up to 150 waits of 100 ms, about 15 seconds; the lock decides, not the outcome of the
    // request.
    for (int i = 0; i < 150; ++i) {
        if (!platform::InstanceLockHeld()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

bool ReportRemoval(const RemovalReport& report, const UninstallTell& tell) {
    // Comes first because a refused removal is also incomplete but left no list to show.
    if (report.refused) {
        tell(OwnText(kLineInvalidRemovePath, {report.error}), Lang(45), 16);
        return false;
    }
    if (!report.complete) {
        std::string list;
        for (const std::string& l : report.left) {
            list += l + "\n";
        }
        tell(OwnText(kLineRemovalIncomplete, {list.empty() ? report.error : list}), Lang(45), 48);
        return false;
    }
    return true;
}

void RemoveSharedPrograms(const RemovalReport& report, const std::string& shared) {
    if (!report.last || report.uninstaller.empty()) {
        return;
    }
    // Both programs go before rmdir, which removes only an empty folder.
    unlink((shared + "/" + installer::kUninstallWindowName).c_str());
    unlink(report.uninstaller.c_str());
    rmdir(shared.c_str());
}

} // namespace mornbell::uninstaller
