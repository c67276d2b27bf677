#pragma once

#include <cstddef>
#include <string>

namespace mornbell {

// Characters (code points) of UTF-8 text.
size_t Utf8Length(const std::string& text);

// The first `limit` characters of UTF-8 text.
std::string CutUtf8(const std::string& text, size_t limit);

// The longest start of UTF-8 text that fits in `maxBytes` bytes without
// splitting a character.
std::string CutUtf8Bytes(const std::string& text, size_t maxBytes);

// Appends the UTF-8 form of one code point (at most U+10FFFF).
void AppendUtf8(std::string& out, char32_t cp);

} // namespace mornbell
