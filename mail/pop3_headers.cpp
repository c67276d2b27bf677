/*
 * Finds one field in a raw header block and turns header text into UTF-8. HeaderField() steps
 * through the block with LineAt(), which gives one line and the start of the next, and joins
 * continuation lines to the value. The helpers work on views into the caller's text; a copy is
 * made for the returned value.
 */
#include "mail/pop3_headers.h"

#include "common/code_page.h"

namespace mornbell::mail {
namespace {

// Folds A to Z by adding 32 ('S' 83 becomes 's' 115), so the locale plays no part; other bytes
// must match exactly.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
        if (x != y) {
            return false;
        }
    }
    return true;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// One physical line starting at `pos`, without its line end; `next` is the
// start of the following line.
std::string_view LineAt(std::string_view text, size_t pos, size_t& next) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    // Without a final line feed `next` is the text's size, which ends the caller's loops.
    next = nl == std::string_view::npos ? text.size() : nl + 1;
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

} // namespace

std::string HeaderField(std::string_view headers, std::string_view name) {
    size_t pos = 0;
    while (pos < headers.size()) {
        size_t next = 0;
        std::string_view line = LineAt(headers, pos, next);
        // The first empty line stops the search, so a body after the headers is not looked at.
        if (line.empty()) {
            break; // end of the header block
        }
        size_t colon = line.find(':');
        if (line[0] != ' ' && line[0] != '\t' && colon != std::string_view::npos &&
            SameName(Trim(line.substr(0, colon)), name)) {
            std::string value(Trim(line.substr(colon + 1)));
            // Continuation lines begin with a blank; the line break goes.
            while (next < headers.size() && (headers[next] == ' ' || headers[next] == '\t')) {
                // The start is passed by value, so `next` can serve as both start and result.
                // "Subject: a" followed by a tab and "b" gives "a b".
                std::string_view more = LineAt(headers, next, next);
                value += ' ';
                value.append(Trim(more));
            }
            return std::string(Trim(value));
        }
        pos = next;
    }
    return {};
}

std::string HeaderTextAsUtf8(std::string_view raw) {
    return IsValidUtf8(raw) ? std::string(raw) : ToUtf8(raw, "windows-1252");
}

} // namespace mornbell::mail
