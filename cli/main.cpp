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
    "  notify balloon TEXT [--title TITLE] [--duration MS]\n";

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
        {"notify", RunNotifyCommand},
    };
    auto it = groups.find(group);
    if (it == groups.end()) {
        return ctx.Usage(group.empty() ? "no command given" : "unknown command '" + group + "'");
    }
    return it->second(ctx);
}
