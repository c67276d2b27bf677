/*
 * Sends a balloon notice made from a text, an optional title and an optional duration, taking the
 * options first so that just the word balloon and the text may be left in ctx.args.
 */
#include "cli/cli_context.h"
#include "common/json_writer.h"
#include "platform/single_instance.h"

namespace mornbell::cli {

int RunNotifyCommand(CliContext& ctx) {
    // A field whose option is not given keeps the default of BalloonNotice.
    platform::BalloonNotice notice;
    std::string value;
    bool missing = false;
    if (ctx.TakeOption("--title", value, missing)) {
        notice.title = value;
    }
    if (missing) {
        return ctx.Usage("--title needs a text");
    }
    if (ctx.TakeOption("--duration", value, missing)) {
        int ms = 0;
        // Zero and negative numbers fail ms < 1 first, so the cast to an unsigned type cannot
        // wrap.
        if (!ParseInt(value, ms) || ms < 1 ||
            static_cast<uint32_t>(ms) > platform::kNoticeDurationLimit) {
            return ctx.Usage("--duration takes 1 to 60000 milliseconds");
        }
        notice.durationMs = static_cast<uint32_t>(ms);
    }
    if (missing) {
        return ctx.Usage("--duration needs a number of milliseconds");
    }
    if (ctx.args.size() != 2 || ctx.args[0] != "balloon") {
        return ctx.Usage("usage: notify balloon TEXT [--title TITLE] [--duration MS]");
    }
    notice.text = ctx.args[1];
    std::string error;
    // The limits are checked here first so that bad text is a usage error.
    if (platform::EncodeBalloonNotice(notice, error).empty()) {
        return ctx.Usage(error);
    }
    // The notice has passed the limits by now, so a failure here lies in the delivery and is
    // reported through Fail, not as a usage error.
    if (!platform::SendBalloonNotice(notice, error)) {
        return ctx.Fail(error);
    }
    if (ctx.json) {
        JsonWriter json;
        json.BeginObject().Field("queued", true).EndObject();
        ctx.Print(json.Text());
    }
    return kExitOk;
}

} // namespace mornbell::cli
