#pragma once

#include <cstddef>
#include <string>

namespace mornbell::plugins {

// Longest name or title taken from a plug-in.
inline constexpr size_t kMaxPluginName = 256;
// Longest icon path taken from a plug-in.
inline constexpr size_t kMaxPluginPath = 1024;

// A text a plug-in handed over: at most `maxBytes` bytes, cut on a character
// boundary, every byte that is not valid UTF-8 (and every control
// character) replaced by U+FFFD. Reads at most `length` bytes of `text`.
std::string CleanPluginText(const char* text, size_t length, size_t maxBytes);

// The same for a zero-terminated result that may be NULL or very long: no
// byte past the terminator or past `maxBytes` + 4 is read.
std::string CleanPluginResult(const char* text, size_t maxBytes);

} // namespace mornbell::plugins
