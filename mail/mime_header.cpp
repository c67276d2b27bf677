/*
 * Cuts raw mail text into header block and body, the block into fields, and decodes the field
 * values. SplitMessage and ParseHeaderFields return views into the given text, so that text must
 * outlive them; a raw value may still contain line breaks. UnfoldValue makes a one-line string of
 * it, which then goes to DecodeEncodedWords for free text or to ParseStructuredValue for a token
 * with parameters. Both finish in UTF-8 where a charset is declared, and the lookups by name build
 * on these steps.
 */
#include "mail/mime_header.h"

#include "common/code_page.h"
#include "mail/forward_finder.h"
#include "mail/mime_codec.h"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace mornbell::mail {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The end of the line that starts at `pos` (the position of its line
// break, or the end of the text) and the start of the next line.
size_t LineEnd(std::string_view text, size_t pos, size_t& next) {
    size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos) {
        next = text.size();
        return text.size();
    }
    next = lf + 1;
    // The test lf > pos keeps the look back inside this line, and inside the text when pos is 0.
    // For "a\r\n" the end is 1 and next is 3.
    return lf > pos && text[lf - 1] == '\r' ? lf - 1 : lf;
}

// A header line: a field name of printable characters other than the
// colon, then a colon; or a continuation beginning with a blank.
bool IsHeaderLine(std::string_view line) {
    if (line.empty()) {
        return false;
    }
    // Accepted without looking at the line before, so a block may even begin with a continuation;
    // ParseHeaderFields then ignores it.
    if (IsBlank(line[0])) {
        return true;
    }
    for (char c : line) {
        if (c == ':') {
            return true;
        }
        // The cast matters where char is signed: bytes from 0x80 up would be negative and pass for
        // small values.
        auto u = static_cast<unsigned char>(c);
        if (u < 0x21 || u > 0x7E) {
            return false;
        }
    }
    return false;
}

std::string_view Trim(std::string_view s) {
    size_t b = 0;
    while (b < s.size() && (IsBlank(s[b]) || s[b] == '\r' || s[b] == '\n')) {
        ++b;
    }
    size_t e = s.size();
    while (e > b && (IsBlank(s[e - 1]) || s[e - 1] == '\r' || s[e - 1] == '\n')) {
        --e;
    }
    return s.substr(b, e - b);
}

bool AllBlank(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return IsBlank(c) || c == '\r' || c == '\n'; });
}

// Unquoted values come back unchanged. In a quoted one a backslash takes the next character
// literally and text behind the closing quote is dropped: "a\"b" x gives a"b. If the closing quote
// is missing, the value runs to the end.
std::string Unquote(std::string_view v) {
    if (v.size() < 2 || v.front() != '"') {
        return std::string(v);
    }
    std::string out;
    size_t i = 1;
    for (; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            out += v[++i];
        } else if (v[i] == '"') {
            break;
        } else {
            out += v[i];
        }
    }
    return out;
}

// Splits at semicolons that are not inside quotes.
std::vector<std::string_view> SplitParams(std::string_view s) {
    std::vector<std::string_view> out;
    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (quoted && s[i] == '\\') {
            ++i;
        } else if (s[i] == '"') {
            quoted = !quoted;
        } else if (s[i] == ';' && !quoted) {
            out.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    // The last piece is added even when empty, so the result has at least one element and callers
    // may read the first without a check.
    out.push_back(s.substr(start));
    return out;
}

} // namespace

// Changes ASCII letters alone and keeps the length, so positions found in the result also fit the
// input; GetCharset relies on that.
std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
    }
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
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

// Valid UTF-8 is kept, since text in another charset seldom passes that test by chance. A lone
// byte 0xE9 fails it and is read as windows-1252, an e with acute accent.
std::string UndeclaredToUtf8(std::string_view bytes) {
    return IsValidUtf8(bytes) ? std::string(bytes) : ToUtf8(bytes, "windows-1252");
}

MessageParts SplitMessage(std::string_view raw, bool mboxLine) {
    size_t pos = 0;
    size_t next = 0;
    // The envelope line has a space before any colon, so IsHeaderLine would refuse it and the
    // header block would end before it began.
    if (mboxLine && raw.substr(0, 5) == "From ") {
        LineEnd(raw, 0, next);
        pos = next;
    }
    const size_t start = pos;
    while (pos < raw.size()) {
        size_t end = LineEnd(raw, pos, next);
        std::string_view line = raw.substr(pos, end - pos);
        // The blank line belongs to neither side: "A: 1\n\nhi" gives the headers "A: 1\n" and the
        // body "hi".
        if (line.empty()) {
            return {raw.substr(start, pos - start), raw.substr(next)};
        }
        // A header block that runs into text without a blank line ends here, and the body starts
        // with this very line so that nothing is lost.
        if (!IsHeaderLine(line)) {
            return {raw.substr(start, pos - start), raw.substr(pos)};
        }
        pos = next;
    }
    return {raw.substr(start), std::string_view()};
}

std::vector<HeaderField> ParseHeaderFields(std::string_view headers) {
    std::vector<HeaderField> fields;
    size_t valueStart = 0;
    size_t pos = 0;
    size_t next = 0;
    while (pos < headers.size()) {
        size_t end = LineEnd(headers, pos, next);
        std::string_view line = headers.substr(pos, end - pos);
        if (!line.empty() && IsBlank(line[0])) {
            if (!fields.empty()) {
                // Stretches the view from the start of the value to the end of this line instead
                // of copying. For "A: 1\r\n 2\r\n" the raw value becomes " 1\r\n 2", which
                // UnfoldValue turns into "1 2".
                fields.back().rawValue = headers.substr(valueStart, end - valueStart);
            }
        } else {
            size_t colon = line.find(':');
            if (colon != std::string_view::npos) {
                std::string_view name = line.substr(0, colon);
                while (!name.empty() && IsBlank(name.back())) {
                    name.remove_suffix(1);
                }
                valueStart = pos + colon + 1;
                fields.push_back({name, headers.substr(valueStart, end - valueStart)});
            }
        }
        pos = next;
    }
    return fields;
}

// Line breaks vanish but the blank that opens a continuation stays, so folded words do not run
// together.
std::string UnfoldValue(std::string_view rawValue) {
    std::string out;
    out.reserve(rawValue.size());
    for (char c : rawValue) {
        if (c == '\r' || c == '\n') {
            continue;
        }
        out += c == '\t' ? ' ' : c;
    }
    std::string_view t = Trim(out);
    return std::string(t);
}

std::string GetHeader(std::string_view raw, std::string_view name, int occurrence) {
    MessageParts parts = SplitMessage(raw);
    for (const HeaderField& f : ParseHeaderFields(parts.headers)) {
        // Occurrence counts from 0 and goes down on a matching name only, because the comparison
        // before it short-circuits.
        if (EqualsNoCase(f.name, name) && occurrence-- == 0) {
            return UnfoldValue(f.rawValue);
        }
    }
    return {};
}

// Text between words gathers in literal, decoded bytes in pending. Neighbouring words of one
// charset share pending and are converted together, since a character may be split between them:
// "=?utf-8?Q?=C3?= =?utf-8?Q?=A9?=" collects C3 and then A9, which make one letter. The argument
// is replaced at the very end, because s views it throughout.
void DecodeEncodedWords(std::string& text) {
    if (text.find("=?") == std::string::npos) {
        if (!IsValidUtf8(text)) {
            text = ToUtf8(text, "windows-1252");
        }
        return;
    }
    std::string out;
    std::string pending;
    std::string pendingCharset;
    auto flush = [&] {
        if (!pendingCharset.empty()) {
            out += ToUtf8(pending, pendingCharset);
        }
        pending.clear();
        pendingCharset.clear();
    };
    std::string_view s = text;
    std::string literal;
    bool lastEncoded = false;
    // Every search only moves forward, so words that open and never close
    // cost one reading of the text, not one each.
    ForwardFinder question(s, "?");
    ForwardFinder closing(s, "?=");
    ForwardFinder lineBreak(s, "\r\n", ForwardFinder::kAnyOf);
    size_t i = 0;
    while (i < s.size()) {
        size_t p = s.find("=?", i);
        if (p == std::string_view::npos) {
            literal.append(s.substr(i));
            break;
        }
        // The first "?" behind "=?" ends the charset, which must not be empty. The test q + 2 <
        // s.size() comes before the reads of s[q + 1] and s[q + 2] and keeps them in range.
        size_t q = question.From(p + 2);
        bool ok = q != std::string_view::npos && q > p + 2 && q + 2 < s.size() && s[q + 2] == '?' &&
                  std::string_view("QqBb").find(s[q + 1]) != std::string_view::npos;
        // Searching from q + 3 skips the "?" in front of the payload; from q + 2, the "?=" in
        // "?Q?=C3" would be taken for the end of the word.
        size_t end = ok ? closing.From(q + 3) : std::string_view::npos;
        std::string_view charset = ok ? s.substr(p + 2, q - p - 2) : std::string_view();
        if (ok && (end == std::string_view::npos ||
                   charset.find_first_of(" \t\r\n") != std::string_view::npos ||
                   lineBreak.From(q + 3) < end)) {
            ok = false;
        }
        if (!ok) {
            // The failed "=?" becomes ordinary text and the scan resumes right behind it, so a
            // proper word further on is still found.
            literal.append(s.substr(i, p + 2 - i));
            i = p + 2;
            continue;
        }
        literal.append(s.substr(i, p - i));
        // Blanks between two encoded words are dropped, as RFC 2047 asks. Before other text the
        // pending bytes are flushed first, or they would come out behind it.
        if (!(lastEncoded && AllBlank(literal))) {
            flush();
            out += UndeclaredToUtf8(literal);
        }
        literal.clear();
        std::string_view payload = s.substr(q + 3, end - q - 3);
        std::string bytes =
            s[q + 1] == 'Q' || s[q + 1] == 'q' ? DecodeQEncoding(payload) : DecodeBase64(payload);
        size_t star = charset.find('*'); // RFC 2231 language suffix
        if (star != std::string_view::npos) {
            charset = charset.substr(0, star);
        }
        // The second test is needed for a charset such as "*en", which is empty once the suffix is
        // cut and would equal the empty pendingCharset; it then falls back to windows-1252.
        if (!EqualsNoCase(charset, pendingCharset) || pendingCharset.empty()) {
            flush();
            pendingCharset = charset.empty() ? "windows-1252" : std::string(charset);
        }
        pending += bytes;
        lastEncoded = true;
        i = end + 2;
    }
    flush();
    out += UndeclaredToUtf8(literal);
    text = std::move(out);
}

std::string DecodedHeader(std::string_view raw, std::string_view name) {
    std::string v = GetHeader(raw, name);
    DecodeEncodedWords(v);
    return v;
}

// Names are compared exactly and stored in lower case, so pass them in lower case. An absent and
// an empty parameter both give an empty string; Has tells them apart.
std::string StructuredValue::Param(std::string_view name) const {
    for (const auto& [k, v] : params) {
        if (k == name) {
            return v;
        }
    }
    return {};
}

bool StructuredValue::Has(std::string_view name) const {
    for (const auto& p : params) {
        if (p.first == name) {
            return true;
        }
    }
    return false;
}

// Plain parameters are stored at once, while the RFC 2231 forms with "*" are collected by base
// name and section number and joined afterwards. So name*0*=utf-8''a%20 and name*1=b give name the
// value "a b", in whatever order they arrive.
StructuredValue ParseStructuredValue(std::string_view unfolded) {
    StructuredValue result;
    std::vector<std::string_view> pieces = SplitParams(unfolded);
    result.token = LowerAscii(Trim(pieces[0]));
    struct Section {
        bool encoded;
        std::string value;
    };
    std::map<std::string, std::map<int, Section>> extended;
    // Where each name sits in `params`: a value of many parameters is read
    // in one pass instead of one search per parameter.
    std::unordered_map<std::string, size_t> where;
    for (size_t k = 1; k < pieces.size(); ++k) {
        std::string_view piece = Trim(pieces[k]);
        size_t eq = piece.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        std::string name = LowerAscii(Trim(piece.substr(0, eq)));
        std::string value = Unquote(Trim(piece.substr(eq + 1)));
        size_t star = name.find('*');
        if (star == std::string::npos) {
            // The first plain parameter of a name wins; emplace refuses a repeat.
            if (where.emplace(name, result.params.size()).second) {
                result.params.emplace_back(name, value);
            }
            continue;
        }
        // name*, name*N or name*N*
        std::string base = name.substr(0, star);
        std::string rest = name.substr(star + 1);
        bool encoded = !rest.empty() && rest.back() == '*';
        if (encoded) {
            rest.pop_back();
        }
        int index = 0;
        if (rest.empty()) {
            encoded = true;
        } else if (rest.size() > 4 || rest.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        } else {
            index = std::stoi(rest);
        }
        extended[base].emplace(index, Section{encoded, value});
    }
    for (auto& [base, sections] : extended) {
        std::string charset;
        std::string bytes;
        bool first = true;
        for (auto& [index, section] : sections) {
            std::string_view v = section.value;
            // The charset and language prefix is looked for in the lowest-numbered section alone,
            // and only if that one is marked as encoded. Without two apostrophes the whole value
            // is data and the charset counts as undeclared.
            if (first && section.encoded) {
                size_t q1 = v.find('\'');
                size_t q2 = q1 == std::string_view::npos ? q1 : v.find('\'', q1 + 1);
                if (q2 != std::string_view::npos) {
                    charset = std::string(v.substr(0, q1));
                    v = v.substr(q2 + 1);
                }
            }
            first = false;
            bytes += section.encoded ? DecodePercent(v) : std::string(v);
        }
        // Converted after joining, so that a character whose bytes lie in two sections stays
        // whole.
        std::string value = charset.empty() ? UndeclaredToUtf8(bytes) : ToUtf8(bytes, charset);
        auto [it, added] = where.emplace(base, result.params.size());
        if (added) {
            result.params.emplace_back(base, std::move(value));
        } else {
            // The extended form replaces a plain one wherever it stood: filename="a.txt" with
            // filename*=utf-8''b.txt gives "b.txt".
            result.params[it->second].second = std::move(value);
        }
    }
    return result;
}

// With asMeta the headers are not looked at; the tag names utf-8 whatever they declare. Otherwise
// the first Content-Type field decides, even when it has no charset and the result is empty.
std::string GetCharset(std::string_view headers, bool asMeta) {
    if (asMeta) {
        return "<META http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">";
    }
    for (const HeaderField& f : ParseHeaderFields(SplitMessage(headers).headers)) {
        if (EqualsNoCase(f.name, "Content-Type")) {
            return ParseStructuredValue(UnfoldValue(f.rawValue)).Param("charset");
        }
    }
    // A bare Content-Type value or a header line without its field name.
    std::string lower = LowerAscii(headers);
    size_t p = lower.find("charset=");
    if (p == std::string::npos) {
        return {};
    }
    // The "x;" supplies a token, which makes "charset=" the first parameter and lets the parser
    // remove quotes and cut off what follows: text/html; charset="koi8-r"; a=1 gives koi8-r.
    return ParseStructuredValue("x;" + std::string(headers.substr(p))).Param("charset");
}

} // namespace mornbell::mail
