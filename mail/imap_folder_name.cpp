/*
 * Converts mailbox names between UTF-8 and the modified UTF-7 of IMAP, one function for each way.
 * Encoding reads code points, gathers the ones that may not stand for themselves as UTF-16 units
 * and writes each stretch of them as one base64 run. Decoding collects the bits back into units
 * and refuses spellings the encoder would not produce. Both build the result aside and set `out`
 * only on success, so a failure leaves the caller's string alone.
 */
#include "mail/imap_folder_name.h"

#include "common/utf8_text.h"

#include <cstdint>
#include <vector>

namespace mornbell::mail {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

// The reverse of kAlphabet; -1 for any other character, "/" and "=" included.
int Sextet(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == ',') {
        return 63;
    }
    return -1;
}

bool Printable(unsigned char c) {
    return c >= 0x20 && c <= 0x7E;
}

// One code point from UTF-8 at s[i], moving i on; false for a bad sequence.
bool NextCodePoint(std::string_view s, size_t& i, uint32_t& cp) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    unsigned char c = b(0);
    size_t len = c < 0x80             ? 1
                 : (c & 0xE0) == 0xC0 ? 2
                 : (c & 0xF0) == 0xE0 ? 3
                 : (c & 0xF8) == 0xF0 ? 4
                                      : 0;
    // The caller must have i < s.size(), since b(0) is read before this test; the test then covers
    // the bytes that follow.
    if (len == 0 || i + len > s.size()) {
        return false;
    }
    cp = len == 1 ? c : len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
    for (size_t k = 1; k < len; ++k) {
        if ((b(k) & 0xC0) != 0x80) {
            return false;
        }
        cp = cp << 6 | (b(k) & 0x3Fu);
    }
    // The least value that needs each length, indexed by len. It refuses overlong forms: 0xC1 0x81
    // would give 0x41, below the 0x80 that two bytes start at.
    static constexpr uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return false;
    }
    i += len;
    return true;
}

// Writes the units as one bit stream, high bits first. 0x00FC splits into 000000, 001111 and 1100,
// the last filled up to 110000: 0, 15 and 48, or "APw".
void AppendBase64(std::string& out, const std::vector<uint16_t>& units) {
    uint32_t bits = 0;
    int count = 0;
    for (uint16_t u : units) {
        bits = bits << 16 | u;
        count += 16;
        while (count >= 6) {
            count -= 6;
            out += kAlphabet[(bits >> count) & 63];
        }
        // Keeps only the bits not yet written, at most 4, so the next unit makes 20 and fits in
        // 32.
        bits &= (1u << count) - 1;
    }
    if (count > 0) {
        out += kAlphabet[(bits << (6 - count)) & 63];
    }
}

} // namespace

bool EncodeImapFolderName(std::string_view utf8, std::string& out) {
    std::string result;
    std::vector<uint16_t> run;
    // Ends the open run, if there is one. It must come before each character that stands for
    // itself and once after the loop, or the characters would change order or the last run be
    // lost.
    auto flush = [&] {
        if (!run.empty()) {
            result += '&';
            AppendBase64(result, run);
            result += '-';
            run.clear();
        }
    };
    for (size_t i = 0; i < utf8.size();) {
        uint32_t cp = 0;
        if (!NextCodePoint(utf8, i, cp)) {
            return false;
        }
        // Control characters fail this test and go into a run, though they are ASCII.
        if (cp < 0x80 && Printable(static_cast<unsigned char>(cp))) {
            flush();
            result += static_cast<char>(cp);
            if (cp == '&') {
                result += '-';
            }
        } else if (cp < 0x10000) {
            run.push_back(static_cast<uint16_t>(cp));
        } else {
            // A surrogate pair: 0x1F600 leaves 0xF600, which gives 0xD83D and 0xDE00.
            cp -= 0x10000;
            run.push_back(static_cast<uint16_t>(0xD800 + (cp >> 10)));
            run.push_back(static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
        }
    }
    flush();
    out = std::move(result);
    return true;
}

bool DecodeImapFolderName(std::string_view encoded, std::string& out) {
    std::string result;
    for (size_t i = 0; i < encoded.size();) {
        char c = encoded[i];
        if (!Printable(static_cast<unsigned char>(c))) {
            return false;
        }
        if (c != '&') {
            result += c;
            ++i;
            continue;
        }
        // "-" is not in the base64 alphabet, so the first one ends the run.
        size_t end = encoded.find('-', i + 1);
        if (end == std::string_view::npos) {
            return false;
        }
        if (end == i + 1) {
            result += '&';
            i = end + 1;
            continue;
        }
        uint32_t bits = 0;
        int count = 0;
        uint32_t high = 0; // a high surrogate waiting for its low half
        for (size_t k = i + 1; k < end; ++k) {
            int v = Sextet(encoded[k]);
            if (v < 0) {
                return false;
            }
            bits = bits << 6 | static_cast<uint32_t>(v);
            count += 6;
            if (count < 16) {
                continue;
            }
            // From 0 to 5 bits stay behind for the next unit.
            count -= 16;
            uint32_t unit = (bits >> count) & 0xFFFF;
            bits &= (1u << count) - 1;
            if (high != 0) {
                if (unit < 0xDC00 || unit > 0xDFFF) {
                    return false;
                }
                AppendUtf8(result, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
                // Zero can mean "none waiting", because a high surrogate is at least 0xD800.
                high = 0;
            } else if (unit >= 0xD800 && unit <= 0xDBFF) {
                high = unit;
            } else if ((unit >= 0xDC00 && unit <= 0xDFFF) ||
                       (unit < 0x80 && Printable(static_cast<unsigned char>(unit)))) {
                // A printable ASCII letter must stand for itself.
                return false;
            } else {
                AppendUtf8(result, unit);
            }
        }
        // Only zero bits may be left over, fewer than a UTF-16 unit's worth.
        if (high != 0 || count >= 6 || bits != 0) {
            // "&APw-" has 18 bits: one unit and two zero bits. "&APx-" leaves 01 and "&AP-" leaves
            // 12 bits, so both are refused.
            return false;
        }
        i = end + 1;
        // Two runs side by side are one run written twice.
        if (encoded.substr(i, 1) == "&" && encoded.substr(i, 2) != "&-") {
            // "&-" right after a run is let through, since it is an ampersand of the name and no
            // second run.
            return false;
        }
    }
    out = std::move(result);
    return true;
}

} // namespace mornbell::mail
