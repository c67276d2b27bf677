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

} // namespace mornbell
