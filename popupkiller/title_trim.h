#pragma once

#include <span>
#include <string>

namespace mornbell::popupkiller {

// Titles are read up to this many characters.
inline constexpr size_t kTitleChars = 259;

// The name suffixes browsers append to page titles, each with its
// separator, so that an exact entry matches the page's own title.
std::span<const char* const> BrowserTitleSuffixes();

// The first 259 characters of the title, with one browser suffix removed
// when the whole suffix ends it. Never splits a UTF-8 character.
std::string TrimTitle(const std::string& title);

} // namespace mornbell::popupkiller
