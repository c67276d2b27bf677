#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mornbell {

// Converts 8-bit text in `charset` to UTF-8. Bytes that the charset does not
// define become U+FFFD; an unknown charset name is read as windows-1252.
// "utf-8" input is checked and repaired the same way.
std::string ToUtf8(std::string_view bytes, std::string_view charset);
// The same, in place: text that needs no conversion is left as it is.
void ToUtf8InPlace(std::string& bytes, std::string_view charset);

// ToUtf8 for text that comes in pieces, so that nothing holds the whole
// unconverted text beside the converted one. A sequence cut between two
// pieces is joined; the result equals ToUtf8 of the pieces put together.
class Utf8Conversion {
public:
    explicit Utf8Conversion(std::string_view charset);
    ~Utf8Conversion();
    Utf8Conversion(const Utf8Conversion&) = delete;
    Utf8Conversion& operator=(const Utf8Conversion&) = delete;

    void Add(std::string_view bytes, std::string& out);
    void Finish(std::string& out);

private:
    void Run(std::string_view bytes, std::string& out, bool last);

    void* cd_ = nullptr; // iconv_t; none: UTF-8 repair
    std::string pending_;
    std::string repairInput_;
};

// Converts many texts from one charset, as ToUtf8 does each, with one
// converter for all of them. A charset of one byte per character is read
// through a table of its 256 characters, each byte on its own (so vowel
// points stay the separate characters the file holds).
class Utf8Converter {
public:
    explicit Utf8Converter(std::string_view charset);
    ~Utf8Converter();
    Utf8Converter(const Utf8Converter&) = delete;
    Utf8Converter& operator=(const Utf8Converter&) = delete;
    void ConvertInPlace(std::string& bytes);

private:
    std::string name_;
    void* cd_ = nullptr;             // the iconv descriptor, null when none is needed
    std::vector<std::string> table_; // UTF-8 of each byte, when one byte is one character
};

// Converts UTF-8 to `charset`; characters it cannot hold become '?'.
// Returns false when the charset is unknown.
bool FromUtf8(std::string_view utf8, std::string_view charset, std::string& out);

// True when `text` is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

// True when `charset` names UTF-8 in any of its usual spellings.
bool IsUtf8Name(std::string_view charset);

} // namespace mornbell
