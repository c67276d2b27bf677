/*
 * Runs the command-line program: it sets up the settings store and the secret key, splits the
 * arguments into global flags, a group word and the rest, and calls the function of that group.
 * The first word that is not a global flag becomes the group; later ones go to ctx.args in their
 * order. Access to the chosen settings store is checked before the group's function runs, so that
 * function does not take an unreadable store for an empty one. Its return value becomes the exit
 * code of the process.
 */
#include "cli/cli_context.h"
#include "common/settings_key.h"
#include "platform/paths.h"
#include "platform/secret_key_file.h"

#include <cstring>
#include <map>

using namespace mornbell::cli;

namespace {

// Printed as a whole by --help. The mail send, notify, plugins and reminders commands carry usage
// texts of their own, so a change to their options has to be made in both places.
const char* const kUsage =
    "usage: mornbellctl [--json] GROUP COMMAND [ARGS]\n"
    "  settings list [KEY] | get KEY VALUE | set KEY VALUE TEXT | delete KEY [VALUE] | export\n"
    "  lang line N [--file FILE] | lines [--file FILE] | check [FILE...] [--english FILE]\n"
    "       | list\n"
    "  reminders [--folder DIR] list | show FILE | due [--now \"YYYY-MM-DD HH:MM\"]\n"
    "            | sweep [--now ...] | add --date YYYY-MM-DD [--time HH:MM[:SS] | --all-day]\n"
    "              [--title T] [--description D] [--type N|NAME] [--repeat UNIT]\n"
    "              [--end-date YYYY-MM-DD] [--lead1 L] [--lead2 L] [--no-remind] [--forward]\n"
    "              [--not-in-calendar] | dismiss FILE 1|2\n"
    "            | export-ics FILE [--archive] | import-ics FILE [--dry-run]\n"
    "    due lists due moments (late true/false) and pending re-checks (late null)\n"
    "  calendar [--folder DIR] export [--year Y] [--today YYYY-MM-DD] [--view N] DIR\n"
    "           | days --year Y [--today ...] [--view N] | page NAME [DIR]\n"
    "  mail send --account N --to ADDR [--cc ADDR] --subject TEXT [--body-file FILE]\n"
    "            [--attach FILE]... [--keep-copy]\n"
    "  mail compose [--to ADDR] [--cc ADDR] [--subject TEXT] [--body-file FILE] [--attach "
    "FILE]...\n"
    "    (the running copy opens its quick send window with these texts)\n"
    "  mail accounts | add-account --email E --short-name S --server HOST --password-stdin\n"
    "       [--port N] [--security none|stls|tls] [--no-verify] [--smtp HOST] [--interval S]\n"
    "       [--login L] [--enable] [--download-bodies] [--protocol pop3|imap] [--folder F]\n"
    "  mail check ACCOUNT [--timeout S] | fetch ACCOUNT N [--timeout S]\n"
    "  mail decode FILE | folders [FOLDER] [--data DIR]\n"
    "  mail check-all [--data DIR] [--answer yes|no]\n"
    "  responder test FILE [--data DIR]\n"
    "  mobile devices [add --name N --email E [--max N] | remove NAME]\n"
    "  mobile shape FILE --filter FILTER_FILE\n"
    "  mobile forward-reminder FILE 1|2 [--answer yes|no] [--pause-ms N]\n"
    "  filters list | add --text T [--action A] [--field F] [--case] | test FILE [--data DIR]\n"
    "  notify balloon TEXT [--title TITLE] [--duration MS]\n"
    "  killer list | add TEXT [--exact] | delete TEXT [--exact] | windows\n"
    "  setup tree | open REQUEST   (the running copy opens the settings page of\n"
    "              REQUEST: 1 pop-up killer, 2 mail accounts, 3 mobile devices,\n"
    "              4 tray menu, 5 assistant characters)\n"
    "  security status | set --mode N [--minutes M] --question Q | reset | lock\n"
    "    set reads the password and the answer from stdin, one line each\n"
    "  plugins list [--data DIR] | enable FILE | disable FILE\n"
    "          | catalogue [--url URL] [--timeout S]\n"
    "          | download FILE [--update] [--url URL] [--timeout S]\n"
    "            [--data DIR] | updates [--url URL] [--timeout S] [--data DIR]\n"
    "            (the installed plug-ins that the catalogue has another build of)\n"
    "    timeout: the seconds a connection or a stalled transfer may take\n"
    "  assistant characters [--data DIR] | plan mail|popup|reminders|tip|test\n"
    "            [--now \"YYYY-MM-DD HH:MM:SS\"] [--window X,Y,W,H] [--screen W,H]\n"
    "            | say TEXT [--mode speak|think|whisper] --wav FILE | run test|mail\n"
    "  install status   (the installation of this user: folder, manifest, entries)\n"
    "  autostart [on|off]   (the log-on start of the installation)\n"

    "  periodic [--now \"YYYY-MM-DD HH:MM\"] [--dry-run]   (the upgrade and backup checks)\n"
    "  backup path TEXT | run [--to DIR] | restore DIR\n"
    "  helpfile fetch [--timeout S]   (the Polish help, checked before it is installed)\n";

} // namespace

int main(int argc, char** argv) {
    // Both calls come before the arguments are read, so the store and the key are set up before a
    // command can use them.
    mornbell::platform::ConfigureSettingsStore();
    mornbell::platform::ConfigureSecretKey();
    CliContext ctx;
    std::string group;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // The global flags are recognised before and after the group, so mail --json folders gives
        // the group mail and the single argument folders. It also means that these exact texts do
        // not reach a command, not even as the value of an option.
        if (arg == "--json") {
            ctx.json = true;
        } else if (arg == "--machine") {
            ctx.machine = true;
        } else if (arg == "--help" || arg == "-h") {
            // Help returns at once: arguments after it are not looked at, and it works without a
            // settings store that can be opened.
            std::fputs(kUsage, stdout);
            return kExitOk;
        } else if (group.empty()) {
            group = arg;
        } else {
            // For settings get A B the group is settings and args holds get, A and B. The commands
            // rely on finding their subcommand in args[0].
            ctx.args.push_back(arg);
        }
    }
    // A new group needs an entry here and its lines in kUsage, as nothing ties the two together.
    const std::map<std::string, int (*)(CliContext&)> groups = {
        {"settings", RunSettingsCommand},   {"lang", RunLangCommand},
        {"reminders", RunRemindersCommand}, {"mail", RunMailCommand},
        {"calendar", RunCalendarCommand},   {"notify", RunNotifyCommand},
        {"filters", RunFiltersCommand},     {"killer", RunKillerCommand},
        {"setup", RunSetupCommand},         {"security", RunSecurityCommand},
        {"responder", RunResponderCommand}, {"mobile", RunMobileCommand},
        {"plugins", RunPluginsCommand},     {"assistant", RunAssistantCommand},
        {"install", RunInstallCommand},     {"autostart", RunAutostartCommand},
        {"plugins", RunPluginsCommand},     {"periodic", RunPeriodicCommand},
        {"backup", RunBackupCommand},       {"helpfile", RunHelpfileCommand},
    };
    auto it = groups.find(group);
    if (it == groups.end()) {
        // Without a group, find looks for the empty text, which is no key, so a missing and an
        // unknown command both end here.
        return ctx.Usage(group.empty() ? "no command given" : "unknown command '" + group + "'");
    }
    // A store that cannot be opened is an error, never an empty store.
    mornbell::Hive hive = ctx.machine ? mornbell::Hive::LocalMachine : mornbell::Hive::CurrentUser;
    // Checked after the group is known, so a mistyped word is reported as such even when the store
    // cannot be opened. The check covers the machine's hive with --machine and the user's hive
    // without it.
    if (mornbell::CheckSettingsStore(hive) == mornbell::StoreAccess::Unavailable) {
        return ctx.Fail(mornbell::SettingsStoreProblem(hive));
    }
    return it->second(ctx);
}
