/*
 * Gathers the texts and files for a new message from the options and hands them to the running
 * copy of the program. RunMailComposeCommand checks each file before the request goes out, so a
 * bad attachment, an unreadable body or a stray argument sends nothing.
 */
#include "cli/cli_context.h"
#include "common/atomic_file.h"
#include "common/own_lines.h"
#include "platform/single_instance.h"

#include <filesystem>

namespace mornbell::cli {
namespace {

const char* const kComposeUsage =
    "usage: mail compose [--to ADDR] [--cc ADDR] [--subject TEXT] [--body-file FILE] "
    "[--attach FILE]...";

// The running copy reads the body from the request line, so a longer file
// is refused here rather than cut.
constexpr size_t kBodyFileLimit = 8192;

} // namespace

// Opens the running copy's quick send window with these texts; nothing is
// sent from here.
int RunMailComposeCommand(CliContext& ctx) {
    // With the name removed, anything still in args after the options is unexpected.
    if (!ctx.args.empty() && ctx.args[0] == "compose") {
        ctx.args.erase(ctx.args.begin());
    }
    platform::ComposeNotice notice;
    std::string bodyFile;
    bool missing = false;
    ctx.TakeOption("--to", notice.to, missing);
    ctx.TakeOption("--cc", notice.cc, missing);
    ctx.TakeOption("--subject", notice.subject, missing);
    bool hasBody = ctx.TakeOption("--body-file", bodyFile, missing);
    std::string path;
    while (ctx.TakeOption("--attach", path, missing)) {
        std::error_code ec;
        // The running copy may have another working folder, so relative names are resolved here.
        // From /home/user, "docs/../a.txt" becomes "/home/user/a.txt".
        std::filesystem::path absolute = std::filesystem::absolute(path, ec);
        if (ec || !std::filesystem::is_regular_file(absolute, ec)) {
            return ctx.Fail("cannot read attachment file " + path);
        }
        notice.attachments.push_back(absolute.lexically_normal().string());
    }
    if (missing) {
        return ctx.Usage("an option is missing its value; " + std::string(kComposeUsage));
    }
    if (!ctx.args.empty()) {
        return ctx.Usage("unexpected argument '" + ctx.args[0] + "'; " + kComposeUsage);
    }
    if (hasBody && !ReadWholeFile(bodyFile, notice.body, kBodyFileLimit)) {
        return ctx.Fail("cannot read body file " + bodyFile + " (at most " +
                        std::to_string(kBodyFileLimit) + " bytes)");
    }
    std::string error;
    if (!platform::SendComposeRequest(notice, error)) {
        // Matched by its exact wording: if SendComposeRequest words this differently, the user
        // gets the raw error instead of the program's own text.
        if (error == "Mornbell is not running") {
            return ctx.Fail(OwnText(kLineComposerNotRunning));
        }
        return ctx.Fail(error);
    }
    return 0;
}

} // namespace mornbell::cli
