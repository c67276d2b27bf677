/*
 * Rebuilds a text sequence by sequence, replacing control characters and spelling out reordering
 * ones; whatever CodePointAt cannot decode passes through byte by byte.
 */
#include "mail/shown_text.h"

#include <cstdio>

namespace mornbell::mail {
namespace {

// The code point of the well-formed sequence at `i` of 2 or 3 bytes, or 0.
unsigned CodePointAt(std::string_view s, size_t i, size_t& length) {
    // Reads unchecked, so the bounds test has to stand before each b(1) and b(2).
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    if ((b(0) & 0xE0) == 0xC0 && i + 1 < s.size() && (b(1) & 0xC0) == 0x80) {
        length = 2;
        return (b(0) & 0x1Fu) << 6 | (b(1) & 0x3Fu);
    }
    if ((b(0) & 0xF0) == 0xE0 && i + 2 < s.size() && (b(1) & 0xC0) == 0x80 &&
        (b(2) & 0xC0) == 0x80) {
        length = 3;
        // For E2 80 AE this gives 0x2000 | 0 | 0x2E = 0x202E.
        return (b(0) & 0x0Fu) << 12 | (b(1) & 0x3Fu) << 6 | (b(2) & 0x3Fu);
    }
    // Four-byte sequences end here too; 0 matches no test in VisibleText, so the byte is copied as
    // it is.
    length = 1;
    return 0;
}

bool ReordersText(unsigned cp) {
    return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

} // namespace

std::string VisibleText(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x20 || c == 0x7F) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        size_t length = 1;
        unsigned cp = CodePointAt(utf8, i, length);
        if ((cp >= 0x80 && cp <= 0x9F) || ReordersText(cp)) {
            // Only the C1 controls, 0x80 to 0x9F, get here with so low a value; the reordering
            // ones start at 0x061C.
            if (cp <= 0x9F) {
                out += "\xEF\xBF\xBD";
            } else {
                char mark[16];
                std::snprintf(mark, sizeof mark, "[U+%04X]", cp);
                out += mark;
            }
        } else {
            out.append(utf8.substr(i, length));
        }
        i += length;
    }
    return out;
}

} // namespace mornbell::mail
