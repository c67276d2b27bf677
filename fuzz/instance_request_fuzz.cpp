/*
 * Cuts the input at newlines and parses each piece as one request, then checks the result by its
 * kind. Kinds with a fixed form or a single value are checked by building the line again and
 * comparing it with what came in. The balloon and compose kinds are encoded, decoded and compared
 * field by field instead.
 */
#include "platform/instance_notice.h"
#include "platform/instance_request.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace mornbell::platform;

// Each line as the instance socket's reader hands it over, and the promises
// that the parsed request keeps: a balloon within its limits that encodes
// back to itself, a show request only for the copy's own title, a change
// notice for exactly one part.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string title = "Mornbell  1.3";
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (true) {
        size_t nl = rest.find('\n');
        // Without a newline the count is npos and the rest becomes the last line. Empty input
        // still gives one empty line, and "a\n" gives "a" and then an empty one.
        std::string_view line = rest.substr(0, nl);
        InstanceRequest r = ParseInstanceRequest(line, title);
        switch (r.kind) {
        case InstanceRequest::Kind::Show:
            if (line != ShowLine(title)) {
                std::abort();
            }
            break;
        case InstanceRequest::Kind::Refresh:
            if (line != RefreshLine()) {
                std::abort();
            }
            break;
        case InstanceRequest::Kind::Lock:
            if (line != LockLine()) {
                std::abort();
            }
            break;
        case InstanceRequest::Kind::Quit:
            if (line != QuitLine()) {
                std::abort();
            }
            break;
        case InstanceRequest::Kind::Changed:
            // The line is rebuilt from the parsed value, so trailing bytes or a second spelling of
            // the same part cannot pass as a change notice.
            if (line != ChangedLine(r.changed)) {
                std::abort();
            }
            break;
        case InstanceRequest::Kind::Setup:
            if (line != SetupLine(r.setupRequest)) {
                std::abort();
            }
            break;
        case InstanceRequest::Kind::Balloon: {
            const BalloonNotice& n = r.notice;
            // A balloon may lack a title but not a text, and its duration runs from 1 to the
            // limit, so 0 is refused.
            if (n.text.empty() || n.text.size() > kNoticeTextLimit ||
                n.title.size() > kNoticeTitleLimit || n.durationMs < 1 ||
                n.durationMs > kNoticeDurationLimit || HasControl(n.title, false) ||
                HasControl(n.text, true)) {
                std::abort();
            }
            std::string error;
            std::string again = EncodeBalloonNotice(n, error);
            BalloonNotice back;
            // The order matters: back is compared after decoding has succeeded. A newline in the
            // encoded form would reach a line reader as two requests.
            if (again.empty() || again.find('\n') != std::string::npos ||
                !DecodeBalloonNotice(again, back) || back.title != n.title || back.text != n.text ||
                back.durationMs != n.durationMs) {
                std::abort();
            }
            break;
        }
        case InstanceRequest::Kind::Compose: {
            // What was taken encodes again to a line that reads back the same.
            const ComposeNotice& n = r.compose;
            std::string error;
            std::string again = EncodeComposeNotice(n, error);
            ComposeNotice back;
            // Compares the decoded fields rather than the lines, so the incoming line may be
            // spelled differently from the one the encoder writes.
            if (again.empty() || again.find('\n') != std::string::npos ||
                !DecodeComposeNotice(again, back) || back.to != n.to || back.cc != n.cc ||
                back.subject != n.subject || back.body != n.body ||
                back.attachments != n.attachments) {
                std::abort();
            }
            break;
        }
        case InstanceRequest::Kind::Assistant:
            if (line != AssistantLine(r.assistantScript)) {
                std::abort();
            }
            break;
        // These kinds carry no promise to check; the line is simply passed over.
        case InstanceRequest::Kind::OtherTitle:
        case InstanceRequest::Kind::Invalid:
            break;
        }
        if (nl == std::string_view::npos) {
            break;
        }
        // A newline in the last place makes nl + 1 equal to the size, which substr accepts and
        // answers with an empty view.
        rest = rest.substr(nl + 1);
    }
    return 0;
}
