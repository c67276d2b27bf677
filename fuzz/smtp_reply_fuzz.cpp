/*
 * Cuts arbitrary bytes into lines, feeds them to one SMTP reply parser and aborts when a reply it
 * ends with breaks the line or code bounds.
 */
#include "mail/smtp_reply.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

// Feeds the bytes to the reply parser line by line, as the connection hands
// them over, and checks the bounds it promises.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    mornbell::mail::SmtpReplyParser parser;
    while (!rest.empty()) {
        size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // Without a newline the line was the whole remainder, so the loop ends; otherwise the
        // newline is skipped.
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        auto state = parser.Feed(line);
        if (state == mornbell::mail::SmtpReplyParser::State::NeedMore) {
            continue;
        }
        // Checked for any state except NeedMore, not just for Done.
        const auto& reply = parser.Reply();
        if (reply.lines.size() > mornbell::mail::kSmtpReplyLinesMax + 1 || reply.code < 0 ||
            reply.code > 999) {
            std::abort();
        }
        if (state == mornbell::mail::SmtpReplyParser::State::Done) {
            mornbell::mail::SmtpCapabilities::FromEhlo(reply);
            reply.Text();
        }
        // One input can hold several replies, so the parser starts afresh.
        parser.Reset();
    }
    return 0;
}
