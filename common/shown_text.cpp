/*
 * Turns arbitrary bytes into UTF-8 text that can be displayed. ShownText steps through the input
 * one character at a time: DecodeUtf8 gives the length of a valid sequence, and where it gives 0 a
 * single byte is taken as Latin-1 instead. IsControl then decides whether a blank replaces the
 * character.
 */
#include "common/shown_text.h"

namespace mornbell {
namespace {

// The length of the valid UTF-8 sequence at s[i] and its code point, or 0.
// Overlong forms, surrogates and values above U+10FFFF are not valid.
size_t DecodeUtf8(std::string_view s, size_t i, unsigned long& cp) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    size_t n = c < 0x80             ? 1
               : (c & 0xE0) == 0xC0 ? 2
               : (c & 0xF0) == 0xE0 ? 3
               : (c & 0xF8) == 0xF0 ? 4
                                    : 0;
    if (n == 0 || i + n > s.size()) {
        return 0;
    }
    cp = n == 1 ? c : n == 2 ? (c & 0x1Fu) : n == 3 ? (c & 0x0Fu) : (c & 0x07u);
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3Fu);
    }
    // Indexed by sequence length: the bytes C0 80 decode to 0, below the 0x80 that two bytes must
    // reach, and are refused.
    static const unsigned long kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return n;
}

bool IsControl(unsigned long cp) {
    return cp < 0x20 || (cp >= 0x7F && cp < 0xA0);
}

} // namespace

std::string ShownText(std::string_view text, size_t maxChars) {
    std::string out;
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++chars) {
        // Tested only while input remains, so a text of exactly maxChars characters gets no cut
        // mark.
        if (chars == maxChars) {
            out += "[...]";
            break;
        }
        unsigned long cp = 0;
        size_t n = DecodeUtf8(text, i, cp);
        bool latin1 = n == 0;
        if (latin1) {
            cp = static_cast<unsigned char>(text[i]);
            n = 1;
        }
        if (IsControl(cp)) {
            out += ' ';
        } else if (latin1) {
            // Always from U+00A0 to U+00FF here.
            out += static_cast<char>(0xC0 | (cp >> 6));
            // A lone byte E9 becomes C3 A9.
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out.append(text.substr(i, n));
        }
        i += n;
    }
    return out;
}

} // namespace mornbell
