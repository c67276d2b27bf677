/*
 * Turns bytes handed over by a plug-in into bounded UTF-8 without control characters. A
 * zero-terminated result is first measured by a bounded scan and then walked like a text of known
 * length. Valid sequences are copied whole, anything else becomes a replacement character, and the
 * cut to the limit comes last.
 */
#include "plugins/plugin_text.h"

#include "common/utf8_text.h"

#include <cstring>

namespace mornbell::plugins {
namespace {

// Length of the valid UTF-8 sequence at p (at most `left` bytes), 0 when
// none starts there.
size_t SequenceLength(const unsigned char* p, size_t left) {
    unsigned char c = p[0];
    size_t n = 0;
    uint32_t min = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        n = 2, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, min = 0x10000, cp = c & 0x07;
    } else {
        return 0;
    }
    if (n > left) {
        return 0;
    }
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past U+10FFFF: C0 80 decodes to 0, below the
    // minimum 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return n;
}

} // namespace

std::string CleanPluginText(const char* text, size_t length, size_t maxBytes) {
    std::string out;
    if (text == nullptr) {
        return out;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    // The output may pass maxBytes by one sequence here; the final cut takes that off.
    while (i < length && out.size() <= maxBytes) {
        size_t n = SequenceLength(p + i, length - i);
        if (n == 0 || (n == 1 && (p[i] < 0x20 || p[i] == 0x7F))) {
            out += "\xEF\xBF\xBD";
            i += n == 0 ? 1 : n;
            continue;
        }
        out.append(text + i, n);
        i += n;
    }
    return CutUtf8Bytes(out, maxBytes);
}

std::string CleanPluginResult(const char* text, size_t maxBytes) {
    if (text == nullptr) {
        return {};
    }
    // The 4 extra bytes let a character straddling the limit be read whole.
    return CleanPluginText(text, strnlen(text, maxBytes + 4), maxBytes);
}

} // namespace mornbell::plugins
