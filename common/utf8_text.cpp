/*
 * Counts, cuts and builds UTF-8 text by telling lead bytes from continuation bytes; nothing here
 * checks that the input is well formed.
 */
#include "common/utf8_text.h"

namespace mornbell {
namespace {

// Continuation bytes have the form 10xxxxxx, 0x80 to 0xBF.
bool IsContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

size_t Utf8Length(const std::string& text) {
    size_t n = 0;
    for (char c : text) {
        n += !IsContinuation(c);
    }
    return n;
}

std::string CutUtf8(const std::string& text, size_t limit) {
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // With limit 1, "éa" (C3 A9 61) is cut at index 2, just before the second lead byte.
        if (!IsContinuation(text[i]) && chars++ == limit) {
            return text.substr(0, i);
        }
    }
    return text;
}

std::string CutUtf8Bytes(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    size_t cut = maxBytes;
    // text[cut] is the first byte left out; while it is a continuation, the cut would split a
    // character. "éa" with maxBytes 1 gives an empty string.
    while (cut > 0 && IsContinuation(text[cut])) {
        --cut;
    }
    return text.substr(0, cut);
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace mornbell
