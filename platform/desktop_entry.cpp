/*
 * Writes and reads the text of XDG desktop entries. FormatDesktopEntry builds a whole entry,
 * passing command lines through ExecValue and most other texts through EscapeStringValue; action
 * ids and categories go in as given. In the other direction, DesktopEntryValue finds one key of
 * the main group, and ParseExecValue splits an Exec value into arguments. Command lines carry two
 * layers, quoting inside and string escapes outside, so reading must undo them in the reverse
 * order of writing.
 */
#include "platform/desktop_entry.h"

#include <string_view>

namespace mornbell::platform {
namespace {

// The writer quotes an argument that holds one of these, and the parser refuses them outside
// quotes, so both sides must use the same set.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

bool IsValidUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        size_t more = 0;
        // The lead byte tells how many bytes follow. A stray continuation byte (0x80 to 0xbf),
        // 0xc0, 0xc1 and 0xf5 upward match none of the ranges and are refused.
        if (c >= 0xc2 && c <= 0xdf) {
            more = 1;
        } else if (c >= 0xe0 && c <= 0xef) {
            more = 2;
        } else if (c >= 0xf0 && c <= 0xf4) {
            more = 3;
        } else if (c >= 0x80) {
            return false;
        }
        // The last byte of the sequence must exist: a lone 0xc3 at the end has i + 1 equal to the
        // size and fails.
        if (i + more >= text.size() && more != 0) {
            return false;
        }
        for (size_t k = 1; k <= more; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) {
                return false;
            }
        }
        i += more + 1;
    }
    return true;
}

bool NeedsQuotes(const std::string& argument) {
    // An empty argument needs its quotes, or it would vanish between the spaces.
    return argument.empty() || argument.find_first_of(kReserved) != std::string::npos;
}

std::string DoublePercent(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '%') {
            out += '%';
        }
    }
    return out;
}

// Undoes the string-value escapes; false for a backslash at the end.
bool UnescapeString(const std::string& value, std::string& out) {
    out.clear();
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            out += value[i];
            continue;
        }
        if (++i == value.size()) {
            return false;
        }
        switch (value[i]) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            // An unknown escape is kept whole, backslash included, so "\q" stays "\q".
            out += '\\';
            out += value[i];
            break;
        }
    }
    return true;
}

// Field codes: "%%" is a percent sign; the others expand to nothing here.
bool TakePercent(const std::string& text, size_t& i, std::string& arg) {
    if (i + 1 >= text.size()) {
        return false;
    }
    // This leaves i on the code's second character; the loops in ParseExecValue step past it. "%U"
    // thus adds nothing, while a percent sign at the very end is refused above.
    ++i;
    if (text[i] == '%') {
        arg += '%';
    }
    return true;
}

} // namespace

std::string QuoteExecArgument(const std::string& argument) {
    if (!NeedsQuotes(argument)) {
        return DoublePercent(argument);
    }
    std::string out = "\"";
    for (char c : argument) {
        // Within quotes just these four take a backslash, while a percent sign is doubled either
        // way: a b$5% becomes "a b\$5%%" with its quotes.
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            out += '\\';
        }
        out += c;
        if (c == '%') {
            out += '%';
        }
    }
    out += '"';
    return out;
}

std::string ExecValue(const std::vector<std::string>& arguments) {
    std::string quoted;
    for (const std::string& a : arguments) {
        if (!quoted.empty()) {
            quoted += ' ';
        }
        quoted += QuoteExecArgument(a);
    }
    // The string-value rule applies on top of the quoting rule.
    std::string out;
    // Each backslash is doubled a second time: the argument a\b is quoted as "a\\b" and ends up
    // with four backslashes. ParseExecValue gets from four to two by unescaping and from two to
    // one by unquoting.
    for (char c : quoted) {
        if (c == '\\') {
            out += "\\\\";
        } else {
            out += c;
        }
    }
    return out;
}

bool ParseExecValue(const std::string& value, std::vector<std::string>& arguments) {
    // On failure the list may hold the arguments read before the error, so it is only meaningful
    // when the result is true.
    arguments.clear();
    std::string text;
    if (!UnescapeString(value, text)) {
        return false;
    }
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        std::string arg;
        if (text[i] == '"') {
            bool closed = false;
            for (++i; i < text.size(); ++i) {
                char c = text[i];
                if (c == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                if (c == '\\') {
                    if (i + 1 >= text.size()) {
                        return false;
                    }
                    char next = text[i + 1];
                    if (next != '"' && next != '`' && next != '$' && next != '\\') {
                        return false;
                    }
                    arg += next;
                    ++i;
                } else if (c == '%') {
                    if (!TakePercent(text, i, arg)) {
                        return false;
                    }
                } else {
                    arg += c;
                }
            }
            // A closing quote must end the argument: "a"b is refused rather than joined.
            if (!closed || (i < text.size() && text[i] != ' ')) {
                return false;
            }
        } else {
            for (; i < text.size() && text[i] != ' '; ++i) {
                char c = text[i];
                if (c == '%') {
                    if (!TakePercent(text, i, arg)) {
                        return false;
                    }
                } else if (kReserved.find(c) != std::string_view::npos) {
                    return false;
                } else {
                    arg += c;
                }
            }
        }
        arguments.push_back(std::move(arg));
    }
    return true;
}

std::string EscapeStringValue(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case ' ':
            // Only a leading space needs the escape, since readers skip spaces after the equals
            // sign, as DesktopEntryValue does: " a b" becomes "\sa b".
            out += i == 0 ? "\\s" : " ";
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

std::string DesktopPathProblem(const std::string& path) {
    for (unsigned char c : path) {
        // An empty result means the path can be used. Bytes from 0x80 up pass this loop and are
        // left to the UTF-8 check.
        if (c < 0x20 || c == 0x7f) {
            return "the folder name holds a control character";
        }
    }
    if (!IsValidUtf8(path)) {
        return "the folder name is not UTF-8 text";
    }
    return {};
}

std::string FormatDesktopEntry(const DesktopEntry& e) {
    std::string out = "[Desktop Entry]\nType=Application\nVersion=1.4\n";
    out += "Name=" + EscapeStringValue(e.name) + "\n";
    if (!e.genericName.empty()) {
        out += "GenericName=" + EscapeStringValue(e.genericName) + "\n";
    }
    if (!e.comment.empty()) {
        out += "Comment=" + EscapeStringValue(e.comment) + "\n";
    }
    out += "Exec=" + ExecValue(e.exec) + "\n";
    if (!e.path.empty()) {
        out += "Path=" + EscapeStringValue(e.path) + "\n";
    }
    if (!e.icon.empty()) {
        out += "Icon=" + EscapeStringValue(e.icon) + "\n";
    }
    out += std::string("Terminal=") + (e.terminal ? "true" : "false") + "\n";
    if (e.noDisplay) {
        out += "NoDisplay=true\n";
    }
    if (!e.categories.empty()) {
        out += "Categories=" + e.categories + "\n";
    }
    if (!e.actions.empty()) {
        out += "Actions=";
        for (const DesktopAction& a : e.actions) {
            out += a.id + ";";
        }
        out += "\n";
    }
    // The action groups come last because a key belongs to the group header before it; a main key
    // written after them would count as the action's.
    for (const DesktopAction& a : e.actions) {
        out += "\n[Desktop Action " + a.id + "]\n";
        out += "Name=" + EscapeStringValue(a.name) + "\n";
        out += "Exec=" + ExecValue(a.exec) + "\n";
    }
    return out;
}

std::string DesktopEntryValue(const std::string& text, const std::string& key) {
    bool inMain = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line =
            text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty() && line[0] == '[') {
            // Keys of other groups are skipped, so an action's Name or Exec is not taken for the
            // program's own.
            inMain = line == "[Desktop Entry]";
            continue;
        }
        if (!inMain) {
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        std::string name = line.substr(0, eq);
        while (!name.empty() && name.back() == ' ') {
            name.pop_back();
        }
        // The match is exact, so "Name[de]" doesn't answer for "Name". The first match wins, and a
        // missing key gives the same empty string as an empty value.
        if (name != key) {
            continue;
        }
        size_t start = line.find_first_not_of(' ', eq + 1);
        std::string value = start == std::string::npos ? std::string() : line.substr(start);
        // Exec is returned still escaped because ParseExecValue unescapes it itself; doing it here
        // too would lose backslashes.
        if (key == "Exec") {
            return value;
        }
        std::string out;
        // A value ending in a lone backslash can't be unescaped and is returned as it stands.
        return UnescapeString(value, out) ? out : value;
    }
    return {};
}

} // namespace mornbell::platform
