#pragma once

#include "cli/cli_context.h"

namespace mornbell::cli {

// The subcommands of "mail"; args[0] is the subcommand's own name.
int RunMailDecode(CliContext& ctx);
int RunMailFolders(CliContext& ctx);

} // namespace mornbell::cli
