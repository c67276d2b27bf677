#pragma once

#include <string>
#include <string_view>

namespace mornbell::mail {

// The value of the first header field called `name` (any case) in a header
// block, unfolded and trimmed; empty when absent. Encoded words are left as
// they stand: decoding them is the MIME decoder's work.
std::string HeaderField(std::string_view headers, std::string_view name);

// A header value as UTF-8: kept when it already is, else read as
// windows-1252, the usual charset of undeclared 8-bit header text.
std::string HeaderTextAsUtf8(std::string_view raw);

} // namespace mornbell::mail
