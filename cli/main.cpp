#include "cli/cli_context.h"
#include "platform/paths.h"

#include <cstring>
#include <map>

using namespace mornbell::cli;

namespace {

const char* const kUsage =
    "usage: mornbellctl [--json] GROUP COMMAND [ARGS]\n"
    "  settings list [KEY] | get KEY VALUE | set KEY VALUE TEXT | delete KEY [VALUE] | export\n"
    "  lang line N [--file FILE]\n"
    "  reminders [--folder DIR] list | show FILE | due [--now \"YYYY-MM-DD HH:MM\"]\n"
    "            | sweep [--now ...] | add --date YYYY-MM-DD [--time HH:MM[:SS] | --all-day]\n"
    "              [--title T] [--description D] [--type N|NAME] [--repeat UNIT]\n"
    "              [--end-date YYYY-MM-DD] [--lead1 L] [--lead2 L] [--no-remind] [--forward]\n"
    "              [--not-in-calendar]\n"
    "    due lists due moments (late true/false) and pending re-checks (late null)\n"
    "  mail send --account N --to ADDR [--cc ADDR] --subject TEXT [--body-file FILE]\n"
    "            [--attach FILE]...\n";

// The mail group; each subcommand has its own runner.
int RunMailCommand(CliContext& ctx) {
    if (!ctx.args.empty() && ctx.args[0] == "send") {
        return RunMailSendCommand(ctx);
    }
    return ctx.Usage(ctx.args.empty() ? "mail needs a command: send"
                                      : "unknown mail command '" + ctx.args[0] + "'");
}

} // namespace

int main(int argc, char** argv) {
    mornbell::platform::ConfigureSettingsStore();
    CliContext ctx;
    std::string group;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--json") {
            ctx.json = true;
        } else if (arg == "--machine") {
            ctx.machine = true;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return kExitOk;
        } else if (group.empty()) {
            group = arg;
        } else {
            ctx.args.push_back(arg);
        }
    }
    const std::map<std::string, int (*)(CliContext&)> groups = {
        {"settings", RunSettingsCommand},
        {"lang", RunLangCommand},
        {"reminders", RunRemindersCommand},
        {"mail", RunMailCommand},
    };
    auto it = groups.find(group);
    if (it == groups.end()) {
        return ctx.Usage(group.empty() ? "no command given" : "unknown command '" + group + "'");
    }
    return it->second(ctx);
}
