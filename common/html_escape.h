#pragma once

#include <string>
#include <string_view>

namespace mornbell {

// Text as it may stand between tags of a page: &, < and > as character
// references, and with `quotes` the double and single quote too, so that
// the text may also stand inside an attribute.
std::string EscapeHtml(std::string_view text, bool quotes = true);

} // namespace mornbell
