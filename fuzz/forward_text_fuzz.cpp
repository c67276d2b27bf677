// Shapes a forwarded text from hostile parts: body, header, tags, keyword and
// the numbers a filter file or the settings give. Every part must be valid
// UTF-8 when the input was, stay within its character limit, and join back
// to a start of the whole text.
#include "common/code_page.h"
#include "common/utf8_text.h"
#include "fuzz/fuzz_fields.h"
#include "mail/auto_reply.h"
#include "mail/mobile_text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace mornbell;
using namespace mornbell::mail;

namespace {

int Number(const std::string& text) {
    int32_t n = 0;
    std::memcpy(&n, text.data(), std::min(text.size(), sizeof n));
    return n;
}

bool ValidUtf8(const std::string& text) {
    return IsValidUtf8(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> f = FuzzFields(data, size, 8);
    std::string body = f[0];
    const bool utf8 =
        ValidUtf8(body) && ValidUtf8(f[1]) && ValidUtf8(f[2]) && ValidUtf8(f[3]) && ValidUtf8(f[4]);
    RemoveTaggedSpans(body, f[2], f[3]);
    CollapseBlankLines(body);
    KeywordContext k;
    k.keyword = f[4];
    int flags = Number(f[5]);
    k.caseSensitive = (flags & 1) != 0;
    k.everyOccurrence = (flags & 2) != 0;
    k.before = Number(f[6]);
    k.after = Number(f[6].size() > 4 ? f[6].substr(4) : std::string());
    KeepKeywordContext(body, k);
    int max = Number(f[7]) % 100000;
    int messages = Number(f[7].size() > 4 ? f[7].substr(4) : std::string()) % 100;
    std::vector<ForwardPart> parts =
        CutForwardText(f[1], body, max, (flags & 4) != 0, messages, "S");
    std::string joined;
    for (const ForwardPart& p : parts) {
        if (max > 0 && Utf8Length(p.text) > static_cast<size_t>(max)) {
            std::abort();
        }
        if (utf8 && !ValidUtf8(p.text)) {
            std::abort();
        }
        joined += p.text;
    }
    const std::string whole = f[1] + body;
    if (joined.size() > whole.size() || whole.compare(0, joined.size(), joined) != 0) {
        std::abort();
    }
    (void)ExtractAddress(f[1]);
    (void)MessageIdLogKey(f[0]);
    return 0;
}
