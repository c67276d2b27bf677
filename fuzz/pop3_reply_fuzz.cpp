/*
 * Reads arbitrary bytes as lines of a mail server's replies and gives each line to the single-line
 * parsers, the listing meter and the multi-line collector alike. Numbers and ids that parse go
 * into two tables, which are finished after the last line and then looked up. The collector writes
 * into body, whose size is checked at the end.
 */
#include "mail/mime_header.h"
#include "mail/pop3_reply.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace mornbell::mail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string body;
    // Small enough that inputs pass it.
    const ReplyBudget budget{64, 4096};
    MultiLineCollector collector(body, budget);
    ReplyMeter listing(ListingBudget(static_cast<int>(size % 8)));
    NumberTable<uint32_t> sizes;
    NumberTable<std::string> uids;
    size_t lines = 0;
    size_t pos = 0;
    // The equal case lets empty input, or the end after a last newline, count as one empty line.
    while (pos <= input.size()) {
        size_t nl = input.find('\n', pos);
        std::string_view line =
            input.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        ++lines;
        IsPositiveReply(line);
        int count = 0;
        uint64_t total = 0;
        if (ParseStatReply(line, count, total) && count < 0) {
            std::abort();
        }
        int n = 0;
        uint32_t value = 0;
        if (ParseListLine(line, n, value)) {
            if (n < 1) {
                std::abort();
            }
            sizes.Put(n, value);
        }
        std::string uid;
        if (ParseUidlLine(line, n, uid)) {
            // A unique id has 1 to 70 characters and message numbers start at 1.
            if (n < 1 || uid.empty() || uid.size() > 70) {
                std::abort();
            }
            uids.Put(n, uid);
        }
        CapabilityName(line);
        listing.Take(line.size());
        if (collector.Take(line) && collector.Overflowed() && collector.Done()) {
            std::abort();
        }
        if (nl == std::string_view::npos) {
            break;
        }
        pos = nl + 1;
    }
    // Line ends were stripped, so two bytes a line are allowed for them: "a\nb" is 3 bytes in 2
    // lines and may give up to 7.
    if (body.size() > input.size() + 2 * lines || body.size() > budget.bytes) {
        std::abort();
    }
    sizes.Finish();
    uids.Finish();
    for (const auto& [number, v] : sizes.Entries()) {
        // Looking up a number must give the value listed under it, even when the input repeated
        // that number with different values.
        if (sizes.Find(number) == nullptr || *sizes.Find(number) != v) {
            std::abort();
        }
    }
    DecodedHeader(input, "Subject");
    return 0;
}
