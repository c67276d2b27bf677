#pragma once

#include <string_view>

namespace mornbell {

// Numbers and flags are stored as decimal text. The reading rule is shared by
// every program: leading decimal digits after an optional minus sign; 0 when
// the text is absent, empty or does not start with a number.
long ParseLeadingNumber(std::string_view text);

// A flag is set when its text reads as a non-zero number.
inline bool FlagIsSet(std::string_view text) {
    return ParseLeadingNumber(text) != 0;
}

// The stored form of a flag.
inline const char* FlagText(bool set) {
    return set ? "1" : "0";
}

} // namespace mornbell
