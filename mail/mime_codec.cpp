/*
 * Decodes quoted-printable, base64, the Q form of encoded words, and percent escapes. The first
 * two are templates over their output, so the same pass either builds a string or only counts its
 * bytes, and the two results cannot drift apart. No decoder reports an error: bad escapes stay in
 * the text as they are, and base64 skips what is outside its alphabet. Results are raw bytes; no
 * character set is converted here.
 */
#include "mail/mime_codec.h"

#include <array>
#include <cstdint>

namespace mornbell::mail {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Values 0 to 63 are sextets, -1 marks a character to skip and -2 the padding sign; Base64Into
// relies on these signs.
constexpr std::array<int8_t, 256> MakeBase64Table() {
    std::array<int8_t, 256> t{};
    for (auto& v : t) {
        v = -1;
    }
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) {
        t[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    }
    t[static_cast<unsigned char>('=')] = -2;
    return t;
}

constexpr std::array<int8_t, 256> kBase64 = MakeBase64Table();

// Counts what a decoder would write.
struct SizeOnly {
    size_t size = 0;
    void push_back(char) { ++size; }
    void append(std::string_view bytes) { size += bytes.size(); }
};

// Appends the bytes of a group of `n` sextets (2 to 4).
template <typename Out> void FlushGroup(Out& out, uint32_t bits, int n) {
    // A short group is shifted up to 24 bits so that its bytes sit where a full group has them.
    // "TWE=" leaves the sextets 19, 22 and 4; shifted by 6 they make 0x4D6100, which writes "Ma".
    // With n at 0 or 1 there is no whole byte to write.
    if (n == 4) {
        out.push_back(static_cast<char>(bits >> 16));
        out.push_back(static_cast<char>(bits >> 8));
        out.push_back(static_cast<char>(bits));
    } else if (n == 3) {
        bits <<= 6;
        out.push_back(static_cast<char>(bits >> 16));
        out.push_back(static_cast<char>(bits >> 8));
    } else if (n == 2) {
        bits <<= 12;
        out.push_back(static_cast<char>(bits >> 16));
    }
}

} // namespace

// The decoded text is never longer than the encoded one; every "=" that
// starts an escape or a soft line break makes it shorter. Counting those
// is a quick search for "=", and leaves the string no longer than needed
// but for the few blanks dropped at line ends.
size_t QuotedPrintableBound(std::string_view in) {
    // Each branch takes off just what the decoder will drop. "a=3D=\r\nb" has 8 characters, less 2
    // for the escape and 3 for the break, which leaves 3 for "a=b".
    size_t bound = in.size();
    for (size_t i = in.find('='); i != std::string_view::npos; i = in.find('=', i + 1)) {
        if (i + 2 < in.size() && HexValue(in[i + 1]) >= 0 && HexValue(in[i + 2]) >= 0) {
            bound -= 2;
            i += 2;
        } else if (i + 1 < in.size() && in[i + 1] == '\n') {
            bound -= 2;
            i += 1;
        } else if (i + 2 < in.size() && in[i + 1] == '\r' && in[i + 2] == '\n') {
            bound -= 3;
            i += 2;
        }
    }
    return bound;
}

template <typename Out> void QuotedPrintableInto(std::string_view in, Out& out) {
    size_t i = 0;
    const size_t n = in.size();
    while (i < n) {
        char c = in[i];
        if (c == '=') {
            int hi = i + 1 < n ? HexValue(in[i + 1]) : -1;
            int lo = i + 2 < n ? HexValue(in[i + 2]) : -1;
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi << 4 | lo));
                i += 3;
                continue;
            }
            // A soft line break, perhaps with blanks that transport added.
            size_t j = i + 1;
            while (j < n && IsBlank(in[j])) {
                ++j;
            }
            if (j == n) {
                i = j;
                continue;
            }
            if (in[j] == '\n') {
                i = j + 1;
                continue;
            }
            if (in[j] == '\r' && j + 1 < n && in[j + 1] == '\n') {
                i = j + 2;
                continue;
            }
            // Neither an escape nor a break: only the "=" is consumed, so blanks skipped over
            // above are judged again by the rule for blanks.
            out.push_back('=');
            ++i;
            continue;
        }
        if (IsBlank(c)) {
            // Blanks at the end of an encoded line were added in transport.
            size_t j = i;
            while (j < n && IsBlank(in[j])) {
                ++j;
            }
            bool atLineEnd =
                j == n || in[j] == '\n' || (in[j] == '\r' && j + 1 < n && in[j + 1] == '\n');
            if (!atLineEnd) {
                out.append(in.substr(i, j - i));
            }
            i = j;
            continue;
        }
        out.push_back(c);
        ++i;
    }
}

std::string DecodeQuotedPrintableView(std::string_view in) {
    std::string out;
    out.reserve(QuotedPrintableBound(in));
    QuotedPrintableInto(in, out);
    return out;
}

size_t QuotedPrintableDecodedSize(std::string_view in) {
    SizeOnly out;
    QuotedPrintableInto(in, out);
    return out.size;
}

void DecodeQuotedPrintable(std::string& text) {
    // Only "=" and blanks can change in decoding, so other text is left alone without a copy.
    if (text.find_first_of("= \t") == std::string::npos) {
        return;
    }
    text = DecodeQuotedPrintableView(text);
}

template <typename Out>
void Base64Into(std::string_view text, Out& out, const DecodeProgress& progress) {
    uint32_t bits = 0;
    int count = 0;
    int lastPercent = -1;
    const size_t n = text.size();
    // The added 1 keeps the step above zero for short texts. For 1000 characters the step is 11,
    // so the loop reports 91 times rather than 1000.
    const size_t step = n / 100 + 1;
    for (size_t i = 0; i < n; ++i) {
        if (progress && i % step == 0) {
            int percent = static_cast<int>(i * 100 / n);
            if (percent != lastPercent) {
                lastPercent = percent;
                progress(percent);
            }
        }
        int v = kBase64[static_cast<unsigned char>(text[i])];
        // Line breaks and other foreign characters match neither branch and leave the group
        // untouched, so a group may span lines.
        if (v >= 0) {
            bits = bits << 6 | static_cast<uint32_t>(v);
            if (++count == 4) {
                FlushGroup(out, bits, 4);
                bits = 0;
                count = 0;
            }
        } else if (v == -2 && count > 0) {
            // Padding closes the group but not the text, so base64 pieces joined after their
            // padding decode in full. The second "=" of a pair finds count at 0 and does nothing.
            FlushGroup(out, bits, count);
            bits = 0;
            count = 0;
        }
    }
    FlushGroup(out, bits, count);
    if (progress && lastPercent != 100) {
        progress(100);
    }
}

std::string DecodeBase64(std::string_view text, const DecodeProgress& progress) {
    std::string out;
    // Four characters give at most three bytes, and the added 3 covers a short last group, so the
    // string need not grow while decoding.
    out.reserve(text.size() / 4 * 3 + 3);
    Base64Into(text, out, progress);
    return out;
}

size_t Base64DecodedSize(std::string_view text) {
    SizeOnly out;
    Base64Into(text, out, nullptr);
    return out.size;
}

// Unlike the quoted-printable decoder, this one knows no soft line breaks and drops no blanks.
// "a_=3D" gives "a =", while a stray "=" stays.
std::string DecodeQEncoding(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '_') {
            out += ' ';
        } else if (c == '=') {
            int hi = i + 1 < in.size() ? HexValue(in[i + 1]) : -1;
            int lo = i + 2 < in.size() ? HexValue(in[i + 2]) : -1;
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi << 4 | lo);
                i += 2;
            } else {
                out += c;
            }
        } else {
            out += c;
        }
    }
    return out;
}

std::string DecodePercent(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        // The second digit is looked at only when the first is valid, so `lo` alone decides.
        // Output is not scanned again: "%2541" gives "%41". A "+" stays as it is.
        int hi = in[i] == '%' && i + 1 < in.size() ? HexValue(in[i + 1]) : -1;
        int lo = hi >= 0 && i + 2 < in.size() ? HexValue(in[i + 2]) : -1;
        if (lo >= 0) {
            out += static_cast<char>(hi << 4 | lo);
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

} // namespace mornbell::mail
