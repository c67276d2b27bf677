#pragma once

#include <string>

namespace mornbell::mail {

// Turns HTML into readable plain text, in place: line breaks and runs of
// blanks become one blank; <br>, <p>, <div>, <tr>, <ul>, </title> and their
// closing forms break the line; <li> starts "\r\n * "; <hr> draws a line of
// 31 underscores; scripts, styles, comments and other tags are removed;
// character references (named ones of the common set, decimal and hex) are
// decoded to UTF-8. Tag names match in any case.
void HtmlToText(std::string& text);

} // namespace mornbell::mail
