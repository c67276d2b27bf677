#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mornbell {

// How much of a text from outside (a server's reply) an error box, the
// status text or a message on stderr shows.
inline constexpr size_t kShownTextChars = 300;

// The text as a user may see it: UTF-8 kept, any other byte read as
// Latin-1, control characters (line breaks included) as blanks, and cut
// after maxChars characters, never inside one, with "[...]" behind the cut.
std::string ShownText(std::string_view text, size_t maxChars = kShownTextChars);

} // namespace mornbell
