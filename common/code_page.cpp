#include "common/code_page.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

namespace mornbell {
namespace {

std::string Lower(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (!std::isspace(static_cast<unsigned char>(c)) && c != '"' && c != '\'') {
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return out;
}

size_t Utf8SequenceLength(std::string_view s, size_t i) {
    auto b = static_cast<unsigned char>(s[i]);
    size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
        return 0;
    }
    for (size_t k = 1; k < len; ++k) {
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
            return 0;
        }
    }
    // Overlong forms and surrogates are not well-formed.
    unsigned cp = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
    for (size_t k = 1; k < len; ++k) {
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return len;
}

std::string RepairUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        size_t len = Utf8SequenceLength(s, i);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(s.substr(i, len));
            i += len;
        }
    }
    return out;
}

// Writes out what the converter still holds and resets its state.
void Flush(iconv_t cd, std::string& out) {
    char buf[64];
    char* o = buf;
    size_t oLeft = sizeof buf;
    iconv(cd, nullptr, nullptr, &o, &oLeft);
    out.append(buf, sizeof buf - oLeft);
}

// Converts all of `input`; at a sequence iconv refuses, `onBad` appends a
// replacement and returns how many input bytes to skip.
template <typename OnBad>
std::string RunIconv(iconv_t cd, std::string_view input, OnBad onBad, size_t expected = 0) {
    std::string out;
    out.reserve(expected);
    std::vector<char> buf(4096);
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    while (inLeft > 0) {
        char* o = buf.data();
        size_t oLeft = buf.size();
        size_t rc = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf.data(), buf.size() - oLeft);
        if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
            // A character the converter holds back (windows-1255 waits for a
            // vowel point after a letter) comes out before the mark.
            Flush(cd, out);
            size_t skip = std::min(inLeft, onBad(std::string_view(in, inLeft), out));
            in += skip;
            inLeft -= skip;
        }
    }
    Flush(cd, out);
    return out;
}

} // namespace

bool IsUtf8Name(std::string_view charset) {
    std::string c = Lower(charset);
    return c == "utf-8" || c == "utf8";
}

bool IsValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        size_t len = Utf8SequenceLength(text, i);
        if (len == 0) {
            return false;
        }
        i += len;
    }
    return true;
}

namespace {

// True when the bytes already are the UTF-8 text they stand for in `name`
// (lower case).
bool AlreadyUtf8(std::string_view bytes, const std::string& name) {
    if (IsUtf8Name(name) || name == "us-ascii" || name == "ascii") {
        return IsValidUtf8(bytes);
    }
    // ASCII bytes are the same text in every 8-bit charset, but not in the
    // 7-bit stateful ones (ISO-2022, UTF-7, HZ) nor in UTF-16/32.
    bool ascii = name.find("16") == std::string::npos && name.find("32") == std::string::npos &&
                 name.find("2022") == std::string::npos &&
                 name.find("utf-7") == std::string::npos &&
                 name.find("utf7") == std::string::npos && name.compare(0, 2, "hz") != 0;
    for (size_t i = 0; ascii && i < bytes.size(); ++i) {
        auto c = static_cast<unsigned char>(bytes[i]);
        ascii = c < 0x80 && c != 0x1B;
    }
    return ascii;
}

// A converter from `name` (lower case) to UTF-8, an unknown name read as
// windows-1252; none for the names of UTF-8 and ASCII, which are repaired
// rather than converted, or when not even windows-1252 opens.
iconv_t OpenToUtf8(const std::string& name) {
    const auto none = reinterpret_cast<iconv_t>(-1);
    if (IsUtf8Name(name) || name == "us-ascii" || name == "ascii") {
        return none;
    }
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    return cd != none ? cd : iconv_open("UTF-8", "WINDOWS-1252");
}

} // namespace

void ToUtf8InPlace(std::string& bytes, std::string_view charset) {
    if (!AlreadyUtf8(bytes, Lower(charset))) {
        bytes = ToUtf8(bytes, charset);
    }
}

std::string ToUtf8(std::string_view bytes, std::string_view charset) {
    std::string name = Lower(charset);
    if (AlreadyUtf8(bytes, name)) {
        return std::string(bytes);
    }
    iconv_t cd = OpenToUtf8(name);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return RepairUtf8(bytes);
    }
    // An undefined or cut byte is marked and the next one is tried.
    // Most 8-bit bytes become two bytes of UTF-8, ASCII stays one: room for
    // that from the start, instead of a string that doubles as it grows.
    size_t expected = bytes.size();
    for (unsigned char c : bytes) {
        expected += c >> 7;
    }
    std::string out = RunIconv(
        cd, bytes,
        [](std::string_view, std::string& o) {
            o += "\xEF\xBF\xBD";
            return size_t{1};
        },
        expected);
    iconv_close(cd);
    return out;
}

Utf8Converter::Utf8Converter(std::string_view charset) : name_(Lower(charset)) {
    iconv_t cd = OpenToUtf8(name_);
    cd_ = cd == reinterpret_cast<iconv_t>(-1) ? nullptr : cd;
    if (cd_ == nullptr) {
        return;
    }
    std::vector<std::string> table(256);
    for (int b = 0; b < 256; ++b) {
        char byte = static_cast<char>(b);
        char* in = &byte;
        size_t inLeft = 1;
        char buf[16];
        char* o = buf;
        size_t oLeft = sizeof buf;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        size_t rc = iconv(cd, &in, &inLeft, &o, &oLeft);
        if (rc == static_cast<size_t>(-1) && errno == EILSEQ) {
            table[static_cast<size_t>(b)] = "\xEF\xBF\xBD";
            continue;
        }
        if (rc == static_cast<size_t>(-1)) {
            return; // the first byte of a longer character: no table
        }
        iconv(cd, nullptr, nullptr, &o, &oLeft); // a character held back
        std::string_view got(buf, sizeof buf - oLeft);
        if (got.empty() || Utf8SequenceLength(got, 0) != got.size()) {
            return;
        }
        table[static_cast<size_t>(b)] = std::string(got);
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    table_ = std::move(table);
}

Utf8Converter::~Utf8Converter() {
    if (cd_ != nullptr) {
        iconv_close(static_cast<iconv_t>(cd_));
    }
}

void Utf8Converter::ConvertInPlace(std::string& bytes) {
    if (AlreadyUtf8(bytes, name_)) {
        return;
    }
    if (cd_ == nullptr) {
        bytes = RepairUtf8(bytes);
        return;
    }
    if (!table_.empty()) {
        std::string out(bytes.size() * 4, '\0');
        char* o = out.data();
        for (char c : bytes) {
            auto b = static_cast<unsigned char>(c);
            if (b < 0x80) {
                *o++ = c;
                continue;
            }
            const std::string& to = table_[b];
            std::memcpy(o, to.data(), to.size());
            o += to.size();
        }
        out.resize(static_cast<size_t>(o - out.data()));
        bytes = std::move(out);
        return;
    }
    // Straight into the result: many short texts, each without a buffer of
    // its own. An undefined byte is marked and the next one is tried.
    auto* cd = static_cast<iconv_t>(cd_);
    std::string out(bytes.size() * 3 + 4, '\0');
    char* in = bytes.data();
    size_t inLeft = bytes.size();
    char* o = out.data();
    size_t oLeft = out.size();
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &o, &oLeft) != static_cast<size_t>(-1)) {
            continue;
        }
        if (errno == E2BIG || oLeft < 3) {
            size_t used = out.size() - oLeft;
            out.resize(out.size() * 2);
            o = out.data() + used;
            oLeft = out.size() - used;
            continue;
        }
        out.resize(out.size() - oLeft);
        Flush(cd, out);
        out += "\xEF\xBF\xBD";
        ++in;
        --inLeft;
        size_t used = out.size();
        out.resize(used + inLeft * 3 + 4);
        o = out.data() + used;
        oLeft = out.size() - used;
    }
    out.resize(out.size() - oLeft);
    Flush(cd, out);
    bytes = std::move(out);
}

Utf8Conversion::Utf8Conversion(std::string_view charset) {
    iconv_t cd = OpenToUtf8(Lower(charset));
    if (cd != reinterpret_cast<iconv_t>(-1)) {
        cd_ = cd;
    }
}

Utf8Conversion::~Utf8Conversion() {
    if (cd_ != nullptr) {
        iconv_close(static_cast<iconv_t>(cd_));
    }
}

void Utf8Conversion::Add(std::string_view bytes, std::string& out) {
    Run(bytes, out, false);
}

void Utf8Conversion::Finish(std::string& out) {
    Run({}, out, true);
}

void Utf8Conversion::Run(std::string_view bytes, std::string& out, bool last) {
    if (cd_ == nullptr) {
        // UTF-8 is checked as a whole: a sequence may be cut between pieces.
        repairInput_.append(bytes);
        if (last) {
            out += RepairUtf8(repairInput_);
            repairInput_.clear();
        }
        return;
    }
    std::string joined;
    std::string_view input = bytes;
    if (!pending_.empty()) {
        joined = std::move(pending_);
        joined.append(bytes);
        pending_.clear();
        input = joined;
    }
    auto cd = static_cast<iconv_t>(cd_);
    char buf[4096];
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    while (inLeft > 0) {
        char* o = buf;
        size_t oLeft = sizeof buf;
        size_t rc = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf, sizeof buf - oLeft);
        if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
            if (errno == EINVAL && !last) {
                // Cut short: the next piece completes it.
                pending_.assign(in, inLeft);
                return;
            }
            // An undefined or cut byte is marked and the next one is tried;
            // a character held back comes out before the mark.
            Flush(cd, out);
            out += "\xEF\xBF\xBD";
            ++in;
            --inLeft;
        }
    }
    if (last) {
        Flush(cd, out);
    }
}

bool FromUtf8(std::string_view utf8, std::string_view charset, std::string& out) {
    out.clear();
    std::string name = Lower(charset);
    if (IsUtf8Name(name)) {
        out = std::string(utf8);
        return true;
    }
    iconv_t cd = iconv_open(name.c_str(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    std::string src = IsValidUtf8(utf8) ? std::string(utf8) : RepairUtf8(utf8);
    // A character the charset cannot hold becomes '?'.
    out = RunIconv(cd, src, [](std::string_view rest, std::string& o) {
        o += '?';
        size_t len = Utf8SequenceLength(rest, 0);
        return len == 0 ? size_t{1} : len;
    });
    iconv_close(cd);
    return true;
}

} // namespace mornbell
