/*
 * Shapes mail text for a phone: it cuts out tagged spans, collapses blank lines, narrows the body
 * to the surroundings of a keyword, writes a short header and cuts the whole to the allowed
 * length. The body steps work in place, while the header and the cut parts are returned as new
 * text. No state is kept between calls, so the caller chooses which steps run and in what order.
 * Widths and limits count UTF-8 characters through the offset table of CharStarts, so that in
 * valid UTF-8 no cut falls inside a character.
 */
#include "mail/mobile_text.h"

#include "mail/auto_reply.h"

#include <algorithm>
#include <cctype>

namespace mornbell::mail {
namespace {

bool Continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Byte offset of every character start, and the text's size at the end. The
// first byte always starts one, so that stray continuation bytes at the start
// of text that is not UTF-8 are kept.
std::vector<size_t> CharStarts(std::string_view text) {
    // The bytes C3 A9 31 give 0, 2, 3: two characters, where entries k and k + 1 bound character
    // k.
    std::vector<size_t> starts;
    starts.reserve(text.size() + 1);
    if (!text.empty()) {
        starts.push_back(0);
    }
    for (size_t i = 1; i < text.size(); ++i) {
        if (!Continuation(static_cast<unsigned char>(text[i]))) {
            starts.push_back(i);
        }
    }
    starts.push_back(text.size());
    return starts;
}

size_t CharCount(std::string_view text) {
    return CharStarts(text).size() - 1;
}

// Bytes change one for one, so an offset found in the result also holds in the original;
// KeepKeywordContext relies on that.
std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// After a replacement the search steps back by the length of `from`, because the new text may form
// another match with what stands before it. `to` must be shorter than `from`, or the loop might
// not end.
void ReplaceAllRepeated(std::string& text, std::string_view from, std::string_view to) {
    size_t at = 0;
    while ((at = text.find(from, at == 0 ? 0 : at - std::min(at, from.size()))) !=
           std::string::npos) {
        text.replace(at, from.size(), to);
    }
}

} // namespace

void RemoveTaggedSpans(std::string& body, const std::string& tag1, const std::string& tag2) {
    if (tag1.empty() || tag2.empty()) {
        return;
    }
    for (;;) {
        size_t start = body.find(tag1);
        if (start == std::string::npos) {
            return;
        }
        // Searching behind tag1 lets equal tags pair up: the first opens the span, the second
        // closes it.
        size_t end = body.find(tag2, start + tag1.size());
        if (end == std::string::npos) {
            return;
        }
        // The exact text of the span goes wherever it occurs, in one pass. With the tags "[" and
        // "]", "a[x]b[x]c[y]" becomes "abc[y]" in the first round and "abc" in the second.
        std::string span = body.substr(start, end + tag2.size() - start);
        std::string out;
        out.reserve(body.size());
        size_t from = 0;
        for (size_t at = body.find(span); at != std::string::npos; at = body.find(span, from)) {
            out.append(body, from, at - from);
            from = at + span.size();
        }
        out.append(body, from, std::string::npos);
        body = std::move(out);
    }
}

void CollapseBlankLines(std::string& body) {
    // The CRLF and LF forms need steps of their own, since in CRLF text two LF never stand side by
    // side.
    const std::pair<std::string_view, std::string_view> steps[] = {
        {"\r\n\r\n", "\r\n"}, {"\n\n", "\n"}, {"\r\n \r\n", "\r\n"}, {"\n \n", "\n"}, {"  ", " "}};
    for (const auto& [from, to] : steps) {
        ReplaceAllRepeated(body, from, to);
    }
}

void KeepKeywordContext(std::string& body, const KeywordContext& c) {
    if (c.keyword.empty()) {
        return;
    }
    // Clamped before the cast, as a negative width would turn into a huge size_t.
    const size_t before = static_cast<size_t>(std::clamp(c.before, 0, kContextWidthLimit));
    const size_t after = static_cast<size_t>(std::clamp(c.after, 0, kContextWidthLimit));
    const std::string hay = c.caseSensitive ? body : AsciiLower(body);
    const std::string needle = c.caseSensitive ? c.keyword : AsciiLower(c.keyword);
    const std::vector<size_t> starts = CharStarts(body);
    const size_t chars = starts.size() - 1;
    const size_t keywordChars = CharCount(needle);
    std::string result;
    bool any = false;
    size_t searchByte = 0;
    for (int round = 0; round < 1000; ++round) {
        size_t at = hay.find(needle, searchByte);
        if (at == std::string::npos) {
            break;
        }
        // The character the match starts in (a match inside a character
        // cannot happen with valid UTF-8; take its start then).
        size_t ci = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), at) -
                                        starts.begin()) -
                    1;
        // With both widths 3 and a keyword of 2 characters found at character 10 of 40, first is 7
        // and last is 15, so characters 7 to 14 are kept.
        size_t first = ci >= before ? ci - before : 0;
        size_t last = std::min(chars, ci + keywordChars + after);
        if (any) {
            result += "\r\n[...]\r\n";
        }
        result.append(body, starts[first], starts[last] - starts[first]);
        any = true;
        if (!c.everyOccurrence) {
            break;
        }
        // The search goes on one character after the match start, not behind the window, so close
        // occurrences give overlapping excerpts.
        searchByte = starts[std::min(chars, ci + 1)];
    }
    if (any) {
        body = std::move(result);
    }
}

std::string ForwardHeaderText(const ForwardShape& s, const std::string& date,
                              const std::string& from, const std::string& subject,
                              const std::string& dateCaption, const std::string& fromCaption,
                              const std::string& subjectCaption) {
    std::string h = "\r\n";
    if (s.includeDate) {
        // The short form drops the captions, and for the sender it keeps just what ExtractAddress
        // returns.
        h += s.keepShort ? date + "\r\n" : dateCaption + " " + date + "\r\n";
    }
    if (s.includeFrom) {
        h += s.keepShort ? ExtractAddress(from) + "\r\n" : fromCaption + " " + from + "\r\n";
    }
    if (s.includeSubject) {
        h += s.keepShort ? subject + "\r\n" : subjectCaption + " " + subject + "\r\n";
    }
    return h + "\r\n";
}

std::vector<ForwardPart> CutForwardText(const std::string& header, const std::string& body,
                                        int maxChars, bool split, int maxMessages,
                                        const std::string& subject) {
    const std::string whole = header + body;
    if (maxChars <= 0) {
        return {{subject, whole}};
    }
    const std::vector<size_t> starts = CharStarts(whole);
    const size_t chars = starts.size() - 1;
    const size_t m = static_cast<size_t>(maxChars);
    // A text that fits keeps its plain subject and goes out even when maxMessages is 0.
    if (chars <= m) {
        return {{subject, whole}};
    }
    if (!split) {
        return {{subject, whole.substr(0, starts[m])}};
    }
    // Rounded up: 250 characters at 100 make 3 pieces. With maxMessages 2 the parts are numbered
    // 1/2 and 2/2 and carry the first 200 characters, so the total counts the parts sent, not the
    // pieces needed.
    size_t pieces = std::min<size_t>((chars + m - 1) / m, kMaxForwardPieces);
    if (maxMessages <= 0) {
        return {};
    }
    size_t n = std::min(pieces, static_cast<size_t>(maxMessages));
    std::vector<ForwardPart> parts;
    for (size_t k = 0; k < n; ++k) {
        size_t a = starts[k * m];
        size_t b = starts[std::min(chars, (k + 1) * m)];
        parts.push_back({subject + " (" + std::to_string(k + 1) + "/" + std::to_string(n) + ")",
                         whole.substr(a, b - a)});
    }
    return parts;
}

} // namespace mornbell::mail
