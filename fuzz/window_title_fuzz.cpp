// Titles and classes come from other programs' windows: the trimming, the
// matching and the verdict take any bytes. First byte: the entry's length.
#include "common/utf8_text.h"
#include "popupkiller/kill_list.h"
#include "popupkiller/killer_rules.h"
#include "popupkiller/title_trim.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Reads a length of 1 to 4 from the lead byte and wants that many bytes less one of the form
// 10xxxxxx after it. It judges the structure, not the code points.
bool ValidUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80             ? 1
                   : (c & 0xE0) == 0xC0 ? 2
                   : (c & 0xF0) == 0xE0 ? 3
                   : (c & 0xF8) == 0xF0 ? 4
                                        : 0;
        // Zero marks a byte that cannot start a character; the sum catches a character cut off by
        // the end of the text.
        if (n == 0 || i + n > s.size()) {
            return false;
        }
        for (size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += n;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // Capped by what follows the length byte: with size 10, a first byte of 3 gives 3 entry bytes
    // and 6 title bytes, and 200 gives 9 and an empty title.
    size_t entryLength = std::min<size_t>(data[0], size - 1);
    std::string entry(reinterpret_cast<const char*>(data + 1), entryLength);
    std::string title(reinterpret_cast<const char*>(data + 1 + entryLength),
                      size - 1 - entryLength);
    std::string trimmed = mornbell::popupkiller::TrimTitle(title);
    // Trimming may only cut at the end, so the result must be a prefix of the title.
    if (trimmed.size() > title.size() || title.compare(0, trimmed.size(), trimmed) != 0) {
        std::abort();
    }
    // Demanded only of valid titles; this catches a cut in the middle of a character.
    if (ValidUtf8(title) && (!ValidUtf8(trimmed) ||
                             mornbell::Utf8Length(trimmed) > mornbell::popupkiller::kTitleChars)) {
        std::abort();
    }
    mornbell::popupkiller::KillerRules rules;
    rules.entries.push_back(mornbell::popupkiller::ParseEntry("000", entry));
    mornbell::platform::ForeignWindow w;
    w.instance = entry;
    w.windowClass = title;
    w.title = title;
    w.deleteProtocol = true;
    mornbell::popupkiller::Verdict v = mornbell::popupkiller::Judge(w, {entry}, rules);
    if (v.close && !mornbell::popupkiller::EntryMatches(rules.entries[0], v.trimmed)) {
        std::abort();
    }
    return 0;
}
