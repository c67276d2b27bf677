/*
 * Reads IMAP server replies in two stages. ImapReplyReader gathers the raw reply, line by line
 * with a literal after each line that announces one, and holds it to size limits before anything
 * is stored. ParseImapReply then walks those lines and literals with a Cursor and fills an
 * ImapReply: kind, tag, number, name, and either a status text or a tree of values. The two share
 * one shape, n literals and n + 1 lines, where literal i follows line i. Errors come back as false
 * or Failed with a short English reason.
 */
#include "mail/imap_reply.h"

#include <algorithm>
#include <cctype>

namespace mornbell::mail {
namespace {

char Upper(char c) {
    // toupper is undefined for negative values, which a plain char from 0x80 up may have; hence
    // the cast.
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Upper(x) == Upper(y); });
}

bool IsControl(char c) {
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

// The announced size of a literal at the end of a line, "{n}" or "{n+}";
// false when the line does not end in one.
bool LiteralAtEnd(std::string_view line, size_t& size, size_t& markerStart) {
    if (line.empty() || line.back() != '}') {
        return false;
    }
    size_t open = line.rfind('{');
    if (open == std::string_view::npos) {
        return false;
    }
    // The two subtracted are the braces. In "abc {12}" the brace is at 4 and 8 - 4 - 2 = 2 digits
    // remain.
    std::string_view digits = line.substr(open + 1, line.size() - open - 2);
    if (!digits.empty() && digits.back() == '+') {
        digits.remove_suffix(1);
    }
    // Ten digits are the most a 32-bit number needs, and they cannot overflow the 64-bit sum, so
    // the range can be tested afterwards.
    if (digits.empty() || digits.size() > 10 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    uint64_t n = 0;
    for (char c : digits) {
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    if (n > UINT32_MAX) {
        return false;
    }
    size = static_cast<size_t>(n);
    markerStart = open;
    return true;
}

// Walks the lines and literals of one reply as one stream of tokens.
class Cursor {
public:
    // Needs at least one line, and one more line than literals. Then a line follows every literal
    // and Line() stays in range. The literals are not const because their contents are moved out.
    Cursor(const std::vector<std::string>& lines, std::vector<std::string>& literals)
        : lines_(lines), literals_(literals) {}

    bool AtEnd() const { return line_ + 1 >= lines_.size() && pos_ >= Line().size(); }
    bool AtLineEnd() const { return pos_ >= Line().size(); }
    // '\0' stands for the end of the line but may also be a byte of it, so a caller that must tell
    // them apart asks AtLineEnd().
    char Peek() const { return AtLineEnd() ? '\0' : Line()[pos_]; }
    std::string_view Rest() const { return std::string_view(Line()).substr(pos_); }
    // Does not check the line's end: skip only what Peek() or Rest() has shown, or Rest() would
    // throw.
    void Skip(size_t n) { pos_ += n; }
    bool SkipSpace() {
        if (Peek() != ' ') {
            return false;
        }
        while (Peek() == ' ') {
            ++pos_;
        }
        return true;
    }

    // An atom: up to a space, parenthesis or quote; "[...]" inside it is
    // taken whole (BODY[HEADER.FIELDS (A B)]).
    bool Atom(std::string& out, std::string& error) {
        std::string_view line = Line();
        size_t start = pos_;
        int brackets = 0;
        while (pos_ < line.size()) {
            char c = line[pos_];
            // Also catches a real NUL, which Peek() cannot tell from the line's end.
            if (IsControl(c)) {
                error = "control character in an atom";
                return false;
            }
            if (c == '[') {
                ++brackets;
            } else if (c == ']' && brackets > 0) {
                // A "]" with no open bracket is an ordinary character, so the depth never goes
                // below zero.
                --brackets;
            } else if (brackets == 0 && (c == ' ' || c == '(' || c == ')' || c == '"')) {
                break;
            }
            ++pos_;
        }
        if (brackets != 0) {
            error = "unclosed bracket";
            return false;
        }
        // Without this a caller would get an empty word and the cursor would not move.
        if (pos_ == start) {
            error = "empty atom";
            return false;
        }
        out.assign(line.substr(start, pos_ - start));
        return true;
    }

    bool Quoted(std::string& out, std::string& error) {
        std::string_view line = Line();
        ++pos_;
        out.clear();
        while (pos_ < line.size()) {
            char c = line[pos_++];
            if (c == '"') {
                return true;
            }
            if (c == '\\') {
                if (pos_ >= line.size() || (line[pos_] != '"' && line[pos_] != '\\')) {
                    error = "bad escape in a quoted string";
                    return false;
                }
                c = line[pos_++];
            } else if (c == '\r' || c == '\n' || c == '\0') {
                error = "line break in a quoted string";
                return false;
            }
            out += c;
        }
        error = "unterminated quoted string";
        return false;
    }

    // "{n}" at the end of the line: the literal after it; the cursor moves
    // to the next line.
    bool Literal(std::string& out, std::string& error) {
        size_t size = 0;
        size_t marker = 0;
        // LiteralAtEnd finds the last "{" of what is left; marker 0 means that this is the one
        // under the cursor, with nothing between it and the line's end.
        if (!LiteralAtEnd(Rest(), size, marker) || marker != 0 || line_ >= literals_.size()) {
            error = "literal marker not at the end of a line";
            return false;
        }
        std::string& literal = literals_[line_];
        if (literal.size() != size) {
            error = "literal of the wrong size";
            return false;
        }
        // A message's bytes are moved, never copied.
        out = std::move(literal);
        ++line_;
        pos_ = 0;
        return true;
    }

private:
    const std::string& Line() const { return lines_[line_]; }

    const std::vector<std::string>& lines_;
    std::vector<std::string>& literals_;
    size_t line_ = 0;
    size_t pos_ = 0;
};

// Reads values until the line ends or a ")" comes, and leaves that ")" unread. The caller decides:
// inside a list it is the expected end, at the top level it makes AtEnd() false and the reply is
// refused.
bool ParseValues(Cursor& c, std::vector<ImapValue>& out, size_t depth, size_t& count,
                 std::string& error) {
    bool first = true;
    for (;;) {
        bool spaced = c.SkipSpace();
        char p = c.Peek();
        if (c.AtLineEnd() || p == ')') {
            return true;
        }
        // Lists may touch their neighbours, as in "(a)(b)", but two strings or atoms need a space.
        // out.back() is there to read, since `first` is false only after a value was pushed.
        if (!first && !spaced && p != '(' && out.back().kind != ImapValue::Kind::List) {
            error = "values not separated";
            return false;
        }
        first = false;
        // One count runs through all levels by reference, so the limit holds for the whole reply
        // and not for each list.
        if (++count > kImapValuesPerReply) {
            error = "too many values";
            return false;
        }
        ImapValue v;
        if (p == '(') {
            // Bounds the recursion, so that a line of "(" cannot use up the stack.
            if (depth >= kImapNestingDepth) {
                error = "lists nested too deep";
                return false;
            }
            c.Skip(1);
            v.kind = ImapValue::Kind::List;
            if (!ParseValues(c, v.items, depth + 1, count, error)) {
                return false;
            }
            if (c.Peek() != ')') {
                error = "unclosed list";
                return false;
            }
            c.Skip(1);
        } else if (p == '"') {
            v.kind = ImapValue::Kind::String;
            // A quoted "NIL" stays a string; only the bare atom is turned into Nil below.
            if (!c.Quoted(v.text, error)) {
                return false;
            }
        } else if (p == '{' || (p == '~' && c.Rest().starts_with("~{"))) {
            // "~{n}" is a literal that may hold NUL bytes (a BINARY fetch).
            if (p == '~') {
                c.Skip(1);
            }
            v.kind = ImapValue::Kind::String;
            // Afterwards the cursor is at the start of the next line, and the loop goes on there
            // with the values that follow the literal.
            if (!c.Literal(v.text, error)) {
                return false;
            }
        } else {
            if (!c.Atom(v.text, error)) {
                return false;
            }
            if (EqualsNoCase(v.text, "NIL")) {
                v.kind = ImapValue::Kind::Nil;
                v.text.clear();
            }
        }
        out.push_back(std::move(v));
    }
}

// Compares with case: ParseImapReply has put the name in capitals before it asks.
bool IsStatusName(std::string_view name) {
    return name == "OK" || name == "NO" || name == "BAD" || name == "BYE" || name == "PREAUTH";
}

// "[code] text" or "text" after a status name.
bool ParseStatusText(Cursor& c, ImapReply& out, std::string& error) {
    // The result is not looked at, because a status without any text is accepted.
    c.SkipSpace();
    std::string_view rest = c.Rest();
    if (!rest.empty() && rest.front() == '[') {
        size_t close = rest.find(']');
        if (close == std::string_view::npos) {
            error = "unclosed response code";
            return false;
        }
        // From "[UIDVALIDITY 3] UIDs valid" the code is "UIDVALIDITY 3" and the text "UIDs valid".
        out.code.assign(rest.substr(1, close - 1));
        rest.remove_prefix(close + 1);
        while (!rest.empty() && rest.front() == ' ') {
            rest.remove_prefix(1);
        }
    }
    if (std::any_of(rest.begin(), rest.end(), [](char ch) { return ch == '\0'; })) {
        error = "NUL in a response text";
        return false;
    }
    out.text.assign(rest);
    return true;
}

} // namespace

bool ImapReply::IsStatus() const {
    return IsStatusName(name);
}

// Accepts 1 to 4294967295 and leaves `value` untouched on failure. Zero is refused, so a caller
// for whom zero is valid must test for it first.
bool ParseImapNumber(std::string_view text, uint32_t& value) {
    if (text.empty() || text.size() > 10 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    uint64_t n = 0;
    for (char c : text) {
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    if (n == 0 || n > UINT32_MAX) {
        return false;
    }
    value = static_cast<uint32_t>(n);
    return true;
}

// Reads the list as name and value in turn: in (UID 7 FLAGS (\Seen)) "FLAGS" is item 2 and item 3
// is returned. Stepping by two keeps a value from being taken for a name, and a last name without
// a value is passed over. The pointer leads into the list and lasts only as long as its items stay
// put.
const ImapValue* FetchItem(const ImapValue& list, std::string_view name) {
    if (list.kind != ImapValue::Kind::List) {
        return nullptr;
    }
    for (size_t i = 0; i + 1 < list.items.size(); i += 2) {
        if (list.items[i].kind == ImapValue::Kind::Atom && EqualsNoCase(list.items[i].text, name)) {
            return &list.items[i + 1];
        }
    }
    return nullptr;
}

ImapValue* FetchItem(ImapValue& list, std::string_view name) {
    // Casting const away is allowed here, because the list was handed in as non-const.
    return const_cast<ImapValue*>(FetchItem(static_cast<const ImapValue&>(list), name));
}

// `text` must not be a view of `out`, which is overwritten before the text is read. The text a"b
// comes out as "a\"b".
bool QuoteImapString(std::string_view text, std::string& out) {
    out = "\"";
    for (char c : text) {
        // A quoted string cannot hold these, and a line break would end the command early. The
        // output is emptied, so no half-quoted text is left to send.
        if (c == '\r' || c == '\n' || c == '\0') {
            out.clear();
            return false;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
    return true;
}

// The literals are moved into the result, so one reply can be parsed only once. `out` is reset
// first but may be partly filled when the result is false.
bool ParseImapReply(const std::vector<std::string>& lines, std::vector<std::string>& literals,
                    ImapReply& out, std::string& error) {
    out = ImapReply();
    if (lines.empty() || lines.size() != literals.size() + 1) {
        error = "incomplete reply";
        return false;
    }
    Cursor c(lines, literals);
    // A continuation is taken before the tag and space tests, since a bare "+" is accepted too.
    if (c.Peek() == '+') {
        out.kind = ImapReply::Kind::Continuation;
        c.Skip(1);
        c.SkipSpace();
        out.text.assign(c.Rest());
        return true;
    }
    if (c.Peek() == '*') {
        out.kind = ImapReply::Kind::Untagged;
        c.Skip(1);
    } else {
        out.kind = ImapReply::Kind::Tagged;
        if (!c.Atom(out.tag, error)) {
            return false;
        }
        // Atom lets these characters through, so a tag needs this stricter test of its own.
        if (out.tag.find_first_of("[]{}%*+\\") != std::string::npos) {
            error = "bad tag";
            return false;
        }
    }
    if (!c.SkipSpace()) {
        error = "no space after the tag";
        return false;
    }
    std::string word;
    if (!c.Atom(word, error)) {
        return false;
    }
    // "* 0 EXISTS" names an empty mailbox: zero is a count here.
    if (out.kind == ImapReply::Kind::Untagged &&
        (word == "0" || ParseImapNumber(word, out.number))) {
        out.hasNumber = true;
        if (!c.SkipSpace() || !c.Atom(word, error)) {
            error = error.empty() ? "number without a name" : error;
            return false;
        }
    }
    std::transform(word.begin(), word.end(), word.begin(), Upper);
    out.name = word;
    if (IsStatusName(out.name)) {
        if (out.hasNumber) {
            error = "a status with a number";
            return false;
        }
        return ParseStatusText(c, out, error);
    }
    if (out.kind == ImapReply::Kind::Tagged) {
        error = "tagged reply without OK, NO or BAD";
        return false;
    }
    size_t count = 0;
    if (!ParseValues(c, out.values, 0, count, error)) {
        return false;
    }
    // ParseValues also returns true at a stray ")" or at the end of a line that is not the last;
    // both are caught here.
    if (!c.AtEnd()) {
        error = "unbalanced parenthesis";
        return false;
    }
    return true;
}

ImapReplyReader::ImapReplyReader(size_t maxBytes) : maxBytes_(maxBytes) {}

ImapReplyReader::Step ImapReplyReader::Fail(std::string why) {
    error_ = std::move(why);
    return Step::Failed;
}

size_t ImapReplyReader::LineRoom() const {
    // used_ can pass maxBytes_ by the two bytes counted for a line's end. With 102 used of 100 the
    // inner min makes the room 0, where a plain subtraction would wrap to a huge number.
    return std::min(kImapLineBytes, maxBytes_ - std::min(used_, maxBytes_));
}

// Returns Done for a line without a marker, which ends the reply and leaves one line more than
// literals. NeedLiteral asks the caller for exactly the announced bytes and then a call to
// LiteralDone().
ImapReplyReader::Step ImapReplyReader::TakeLine(std::string_view line) {
    if (lines_.size() != literals_.size()) {
        return Fail("a line where a literal was due");
    }
    if (line.size() > LineRoom()) {
        return Fail("line too long");
    }
    // Two more for the CR and LF, which the line does not contain.
    used_ += line.size() + 2;
    lines_.emplace_back(line);
    size_t size = 0;
    size_t marker = 0;
    if (!LiteralAtEnd(line, size, marker)) {
        return Step::Done;
    }
    if (literals_.size() >= kImapLiteralsPerReply) {
        return Fail("too many literals");
    }
    // Checked before a byte of it is read or a byte reserved.
    if (size > maxBytes_ - std::min(used_, maxBytes_)) {
        return Fail("literal of " + std::to_string(size) + " bytes is too large");
    }
    pendingLiteral_ = size;
    literals_.emplace_back();
    // Reserves only up to a fixed amount: a server that announces much and sends little does not
    // get the whole size set aside.
    literals_.back().reserve(std::min(size, kImapReserveBytes));
    return Step::NeedLiteral;
}

// Call it only after TakeLine has returned NeedLiteral and the bytes are in the last literal. The
// literal counts against the limit from here on, and another line must follow, even an empty one.
ImapReplyReader::Step ImapReplyReader::LiteralDone() {
    if (lines_.size() != literals_.size() || literals_.back().size() != pendingLiteral_) {
        return Fail("literal of the wrong size");
    }
    used_ += pendingLiteral_;
    pendingLiteral_ = 0;
    return Step::NeedLine;
}

// Moves the literals out of the reader, while the lines stay as they are and Kept() still works
// afterwards.
bool ImapReplyReader::Parse(ImapReply& out, std::string& error) {
    return ParseImapReply(lines_, literals_, out, error);
}

// The lines joined without separators and without their literals, cut at the limit. A line refused
// as too long is missing, since TakeLine fails before storing it.
std::string ImapReplyReader::Kept() const {
    std::string kept;
    for (const std::string& line : lines_) {
        if (kept.size() >= kImapKeptReplyBytes) {
            break;
        }
        kept += line.substr(0, kImapKeptReplyBytes - kept.size());
    }
    return kept;
}

} // namespace mornbell::mail
