/*
 * Converts an HTML mail body to plain text in one forward pass that builds a second string and
 * moves it over the first at the end. HtmlToText looks at each character and goes one of four
 * ways: a blank, a character reference, a tag or comment, or a byte copied as it is. The helpers
 * append to the output or search the input and keep no state between calls. Whether a blank is
 * still wanted is judged from the last character written, so the output string is itself the
 * layout state.
 */
#include "mail/html_text.h"

#include <cstring>
#include <string_view>

namespace mornbell::mail {
namespace {

// Names are matched with their case, because "auml" and "Auml" are different letters. Spaces of
// special width are given as a plain space.
struct NamedEntity {
    const char* name;
    unsigned codePoint;
};

// Named references that mail really uses; others stay as they are.
const NamedEntity kEntities[] = {
    {"nbsp", ' '},      {"amp", '&'},      {"lt", '<'},       {"gt", '>'},       {"quot", '"'},
    {"apos", '\''},     {"copy", 0xA9},    {"reg", 0xAE},     {"trade", 0x2122}, {"euro", 0x20AC},
    {"pound", 0xA3},    {"yen", 0xA5},     {"cent", 0xA2},    {"sect", 0xA7},    {"deg", 0xB0},
    {"plusmn", 0xB1},   {"middot", 0xB7},  {"laquo", 0xAB},   {"raquo", 0xBB},   {"lsquo", 0x2018},
    {"rsquo", 0x2019},  {"ldquo", 0x201C}, {"rdquo", 0x201D}, {"ndash", 0x2013}, {"mdash", 0x2014},
    {"hellip", 0x2026}, {"bull", 0x2022},  {"times", 0xD7},   {"auml", 0xE4},    {"ouml", 0xF6},
    {"uuml", 0xFC},     {"Auml", 0xC4},    {"Ouml", 0xD6},    {"Uuml", 0xDC},    {"szlig", 0xDF},
    {"eacute", 0xE9},   {"egrave", 0xE8},  {"agrave", 0xE0},  {"aacute", 0xE1},  {"ccedil", 0xE7},
    {"oacute", 0xF3},   {"iacute", 0xED},  {"uacute", 0xFA},  {"ntilde", 0xF1},  {"Eacute", 0xC9},
    {"shy", 0xAD},      {"zwnj", 0x200C},  {"ensp", ' '},     {"emsp", ' '},     {"thinsp", ' '},
};

// Zero, surrogates and values above 0x10FFFF become U+FFFD, so a numeric reference cannot put a
// NUL or malformed UTF-8 into the text.
void AppendUtf8(std::string& out, unsigned cp) {
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        cp = 0xFFFD;
    }
    // The lead byte takes the top bits and each following byte six more. 0xE9 gives 0xC3 0xA9
    // (0xE9 >> 6 is 3, the low six bits are 0x29); 0x20AC gives 0xE2 0x82 0xAC.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// ASCII only and free of the locale: the bytes of a UTF-8 sequence pass unchanged.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Case-insensitive search for a lower-case needle.
size_t FindNoCase(std::string_view hay, std::string_view needle, size_t from) {
    if (needle.empty()) {
        return from;
    }
    // The bound is written as a sum because hay.size() - needle.size() would wrap round for a text
    // shorter than the needle.
    for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
        if (Lower(hay[i]) != needle[0]) {
            continue;
        }
        size_t k = 1;
        while (k < needle.size() && Lower(hay[i + k]) == needle[k]) {
            ++k;
        }
        if (k == needle.size()) {
            return i;
        }
    }
    return std::string_view::npos;
}

// Decodes the character reference at `i` ('&'); returns the length used,
// 0 when it is not one.
size_t Entity(std::string_view s, size_t i, std::string& out) {
    // A reference is short: the semicolon is sought only that far, so a
    // text of ampersands is not read again from each of them.
    size_t semi = s.substr(i + 1, 12).find(';');
    // The position still counts from i + 1 here, so 0 means "&;", which has no name. Past this
    // test the name has at least one character and name[0] may be read.
    if (semi == std::string_view::npos || semi == 0) {
        return 0;
    }
    semi += i + 1;
    std::string_view name = s.substr(i + 1, semi - i - 1);
    if (name[0] == '#') {
        bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
        std::string_view digits = name.substr(hex ? 2 : 1);
        // Seven digits cannot overflow cp: even 0xFFFFFFF needs only 28 bits. Values too large for
        // Unicode are left to AppendUtf8.
        if (digits.empty() || digits.size() > 7) {
            return 0;
        }
        unsigned cp = 0;
        for (char c : digits) {
            int d = c >= '0' && c <= '9'                        ? c - '0'
                    : hex && Lower(c) >= 'a' && Lower(c) <= 'f' ? Lower(c) - 'a' + 10
                                                                : -1;
            if (d < 0) {
                return 0;
            }
            cp = cp * (hex ? 16 : 10) + static_cast<unsigned>(d);
        }
        AppendUtf8(out, cp);
        // The length covers both '&' and ';'. For "&#x41;" the value is 4 * 16 + 1 = 65, an "A",
        // and 6 characters are used.
        return semi - i + 1;
    }
    for (const NamedEntity& e : kEntities) {
        if (name == e.name) {
            AppendUtf8(out, e.codePoint);
            return semi - i + 1;
        }
    }
    // Nothing has been written for an unknown name, so the caller can still copy the '&' and then
    // read the name as ordinary text.
    return 0;
}

// Writes nothing at the start of the text, after a break or after another space; this is what
// folds a run of blanks into one.
void AppendBlank(std::string& out) {
    if (!out.empty() && out.back() != ' ' && out.back() != '\n') {
        out += ' ';
    }
}

// Drops the spaces before the break but does not fold breaks: "</p><p>" gives two, which leaves an
// empty line.
void AppendBreak(std::string& out) {
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    out += "\r\n";
}

} // namespace

void HtmlToText(std::string& text) {
    // The view points into text itself, so text must stay unchanged until the loop is done.
    std::string_view s = text;
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == ' ' || c == '\r' || c == '\n' || c == '\t') {
            AppendBlank(out);
            ++i;
            continue;
        }
        if (c == '&') {
            // The decoded character goes straight to the output. So "&nbsp;&nbsp;" stays two
            // spaces, and the '<' of "&lt;" is never taken for a tag.
            size_t used = Entity(s, i, out);
            if (used > 0) {
                i += used;
                continue;
            }
            out += c;
            ++i;
            continue;
        }
        if (c != '<') {
            out += c;
            ++i;
            continue;
        }
        // Tested before tags, because a comment may hold '>' and whole tags.
        if (s.compare(i, 3, "<!-") == 0) {
            size_t end = s.find("-->", i + 3);
            if (end == std::string_view::npos) {
                break; // an open comment hides the rest
            }
            i = end + 3;
            continue;
        }
        size_t close = s.find('>', i + 1);
        // A '<' that is never closed is no tag: the rest is kept as it stands.
        if (close == std::string_view::npos) {
            out.append(s.substr(i));
            break;
        }
        std::string_view tag = s.substr(i + 1, close - i - 1);
        bool ending = !tag.empty() && tag[0] == '/';
        std::string name;
        // The name ends at the first character that is no letter or digit, so "<br/>" and "<BR
        // clear=all>" both give "br". "<!DOCTYPE html>" gives an empty name and falls through all
        // the cases below, which removes it.
        for (size_t k = ending ? 1 : 0; k < tag.size(); ++k) {
            char t = Lower(tag[k]);
            if (!((t >= 'a' && t <= 'z') || (t >= '0' && t <= '9'))) {
                break;
            }
            name += t;
        }
        i = close + 1;
        // What these elements hold may contain '<' and '>' of its own, so the search is for the
        // end tag and not for the next tag. Without an end tag the rest of the text is dropped.
        if (!ending && (name == "script" || name == "style" || name == "noscript")) {
            std::string endTag = "</" + name;
            size_t end = FindNoCase(s, endTag, i);
            if (end == std::string_view::npos) {
                break;
            }
            size_t gt = s.find('>', end);
            i = gt == std::string_view::npos ? s.size() : gt + 1;
            continue;
        }
        // No test of `ending` for most names: "<p>a</p>" gives a break on both sides of the "a".
        if (name == "br" || name == "p" || name == "div" || name == "tr" || name == "ul" ||
            name == "ol" || (ending && name == "title") || name == "h1" || name == "h2" ||
            name == "h3" || name == "table") {
            AppendBreak(out);
        } else if (name == "li" && !ending) {
            AppendBreak(out);
            out += " * ";
        } else if (name == "hr") {
            AppendBreak(out);
            out.append(31, '_');
            out += "\r\n";
        }
    }
    text = std::move(out);
}

} // namespace mornbell::mail
