/*
 * Runs the start-up steps in a fixed order and stops early when another copy has been shown or a
 * required folder, key or language file can't be had. RunStartup talks to the user only through
 * the StartupHost, and leaves its results in StartupState and in process-wide globals such as
 * g_remindersFolder and g_productTitle. PATH and CURRENT_VERSION are read once near the top and
 * reused at the end, so the later steps see the values from before this run wrote anything.
 */
#include "core/startup_sequence.h"

#include "common/app_state.h"
#include "common/boot_log.h"
#include "common/language_table.h"
#include "common/number_text.h"
#include "common/own_lines.h"
#include "common/path_case.h"
#include "common/root_values.h"
#include "common/settings_key.h"
#include "platform/program_folder.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace mornbell {

// A failed creation shows its box either way; the flag decides what follows. Without "Plugins" the
// loop goes on to the next folder, without "Languages" start-up ends.
const DataFolder kProgramDataFolders[5] = {
    {"Languages", "Can't create LANGUAGES directory", true},
    {"Plugins", "Can't create PLUGINS directory", false},
    {"Anti_spam_filters", "Can't create FILTERS directory", true},
    {"HTML_files", "Can't create html_files directory", false},
    {"email_messages", "Can't create email_messages directory", false},
};

namespace {

constexpr const char* kKeyFailure = "I can't create registry key !";
constexpr const char* kLanguageFailure =
    "I can't use your language file :(\nPlease repat all steps once again and select another file";

void Step(const char* text) {
    BootLogStep(text, true, false);
}

// Open; when missing create and open again. `created` tells which happened.
bool OpenOrCreate(CSettingsKey& key, const std::string& path, bool& created) {
    created = false;
    if (key.Open(Hive::CurrentUser, path)) {
        return true;
    }
    // Set before the attempt, so it is also true when creation fails; look at it only after a true
    // result.
    created = true;
    return CSettingsKey::CreateKey(Hive::CurrentUser, path) && key.Open(Hive::CurrentUser, path);
}

std::string WithoutTrailingSlash(std::string path) {
    // The size test keeps the root folder: "/opt/app//" becomes "/opt/app", but "/" stays as it
    // is.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

} // namespace

std::string MakeProductTitle(const std::string& version) {
    // The number only decides; the version text itself is appended, so a suffix after the digits
    // is kept.
    if (ParseLeadingNumber(version) > 0) {
        return "Mornbell " + version;
    }
    return "Mornbell";
}

// The key failure with the store's own reason (read-only, a full disk).
std::string KeyFailureText() {
    std::string problem = SettingsStoreProblem(Hive::CurrentUser);
    return problem.empty()
               ? std::string(kKeyFailure)
               : std::string(kKeyFailure) + "\n\n" + OwnText(kLineSettingsNotSaved, {problem});
}

std::string MakeWindowTitle(const std::string& version) {
    // RunStartup also hands this text to the single-instance guard, so its format matters beyond
    // the title bar.
    return "Mornbell  " + version;
}

StartupOutcome RunStartup(StartupHost& host, StartupState& state) {
    // 1. Boot log, named after PATH; a new log for every run.
    CSettingsKey root;
    // The result is ignored because the key may not exist yet; step 4 opens it again and creates
    // it if needed.
    root.Open(Hive::CurrentUser, kSettingsRoot);
    std::string path;
    root.ReadString(kInstallFolderValue, path, kValueCapacity);
    SetBootLogPath(path.empty() ? std::string() : JoinPath(path, "boot.log"));
    if (!path.empty()) {
        // Must come before the first BootLogStep, or it would delete what this run has just
        // logged.
        unlink(BootLogPath().c_str());
    }
    BootLogStep("Initialization...", true, true);

    // 2. One copy per user.
    std::string version;
    root.ReadString("CURRENT_VERSION", version, kValueCapacity);
    state.windowTitle = MakeWindowTitle(version);
    Step("Checking for other instances...");
    platform::SingleInstance::Outcome outcome = host.Instance().Acquire(state.windowTitle);
    // Only OtherShown ends the run. Any other outcome but Primary beeps and start-up goes on.
    if (outcome != platform::SingleInstance::Outcome::Primary) {
        host.Beep();
        if (outcome == platform::SingleInstance::Outcome::OtherShown) {
            Step("Other instance found...");
            return StartupOutcome::OtherShown;
        }
    }

    // 3. Controls; the flags start cleared.
    Step("Loading controls...");
    g_pauseBackground = 0;
    g_stopThreads = 0;
    state.programFolder = platform::GetProgramFolder();
    // A provisional value; the real reminders folder replaces it once the language file is
    // settled.
    g_remindersFolder = state.programFolder;

    // 4. Folders and keys.
    Step("Checking for registry and some files...");
    for (const DataFolder& folder : kProgramDataFolders) {
        std::string dir = ResolveName(state.programFolder, folder.name);
        if (!EnsureFolder(dir)) {
            host.ShowError(folder.failure, "ERROR");
            if (folder.fatal) {
                return StartupOutcome::Fatal;
            }
        }
    }

    bool created = false;
    if (!OpenOrCreate(root, kSettingsRoot, created)) {
        host.ShowError(KeyFailureText(), "FATAL ERROR");
        return StartupOutcome::Fatal;
    }

    if (root.Number("_Setup_Email_DONOT_NotifyOnlyOnce") != 0) {
        std::string html = ResolveName(state.programFolder, "HTML_files");
        unlink(ResolveName(html, "__notified_messages.log").c_str());
    }

    CSettingsKey sub;
    if (!OpenOrCreate(sub, kWindowsToKillKey, created)) {
        host.ShowError(KeyFailureText(), "FATAL ERROR");
        return StartupOutcome::Fatal;
    }
    // Defaults go in only with a new key, so later choices survive a restart. The test has to
    // precede the next OpenOrCreate, which resets the flag.
    if (created) {
        sub.WriteString("_ENABLE_IE", "1");
        // Debian's own browser.
        sub.WriteString("_ENABLE_Netscape", "1");
    }
    if (!OpenOrCreate(sub, kEmailAccountsKey, created)) {
        host.ShowError(KeyFailureText(), "FATAL ERROR");
        return StartupOutcome::Fatal;
    }

    // The language file: the stored one when it exists, else the user's choice.
    std::string language;
    root.ReadString(kLanguagePathValue, language, kValueCapacity);
    // A stored path whose file has gone is treated like no path at all.
    if (language.empty() || !FileExists(language)) {
        std::string suggested = state.programFolder + "Languages/English_language.lan";
        language = host.ChooseLanguageFile(suggested);
        // Stored before it is checked: if the file doesn't exist, this run ends below and the next
        // one asks again.
        root.WriteString(kLanguagePathValue, language);
    }
    if (!FileExists(language)) {
        host.ShowError(kLanguageFailure, "FATAL ERROR");
        return StartupOutcome::Fatal;
    }
    state.languagePath = language;

    g_remindersFolder = RemindersFolderFor(state.programFolder);
    if (!EnsureFolder(g_remindersFolder)) {
        host.ShowError("Can't create REMINDERS directory", "ERROR");
        return StartupOutcome::Fatal;
    }
    if (!EnsureFolder(ArchiveFolderFor(g_remindersFolder))) {
        host.ShowError("Can't create OLD REMINDERS directory", "ERROR");
        return StartupOutcome::Fatal;
    }

    host.LoadLanguage(language);
    g_productTitle = MakeProductTitle(version);

    // Tests the value read at the start, so an existing PATH is left alone. The slash is stripped
    // only for storage; state.programFolder keeps it because file names are appended directly.
    if (path.empty()) {
        root.WriteString(kInstallFolderValue, WithoutTrailingSlash(state.programFolder));
    }

    state.helpFile = state.programFolder + "help.hlp";
    // The fallback under PATH is not checked, so helpFile may name a file that doesn't exist.
    if (!FileExists(state.helpFile) && !path.empty()) {
        state.helpFile = JoinPath(path, "help.hlp");
    }
    return StartupOutcome::Run;
}

} // namespace mornbell
