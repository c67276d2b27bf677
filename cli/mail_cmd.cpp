#include "cli/mail_cmd.h"

#include <map>
#include <string>

namespace mornbell::cli {

int RunMailCommand(CliContext& ctx) {
    // One row per subcommand; each part of the mail subsystem adds its own.
    static const std::map<std::string, int (*)(CliContext&)> kSubcommands = {
        {"decode", RunMailDecode},
        {"folders", RunMailFolders},
    };
    if (ctx.args.empty()) {
        return ctx.Usage("usage: mail decode FILE | folders [FOLDER] [--data DIR]");
    }
    auto it = kSubcommands.find(ctx.args[0]);
    if (it == kSubcommands.end()) {
        return ctx.Usage("unknown mail command '" + ctx.args[0] + "'");
    }
    return it->second(ctx);
}

} // namespace mornbell::cli
