#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mornbell::mail {

// How forwarded mail is shaped (the forwarding options page).
struct ForwardShape {
    bool includeDate = true;
    bool includeFrom = true;
    bool includeSubject = true;
    bool keepShort = false;
    bool removeSpaces = false;
    bool parseBody = false;
    std::string tag1;
    std::string tag2;
    std::string subject; // of every forwarded text
};

// The keyword context of a filter.
struct KeywordContext {
    std::string keyword;
    bool caseSensitive = false;
    bool everyOccurrence = true;
    int before = 100; // characters, clamped to 0..kContextWidthLimit
    int after = 100;
};
inline constexpr int kContextWidthLimit = 9999;

// Deletes every span from `tag1` through the next `tag2` (case-sensitive)
// until one of them is no longer found.
void RemoveTaggedSpans(std::string& body, const std::string& tag1, const std::string& tag2);
// Collapses blank lines and double blanks.
void CollapseBlankLines(std::string& body);
// Keeps only the text around the keyword (widths in UTF-8 characters); the
// body is unchanged when the keyword is not found.
void KeepKeywordContext(std::string& body, const KeywordContext& context);

// The header text put before the body: "\r\n", the included lines, "\r\n".
// `dateCaption`, `fromCaption` and `subjectCaption` are the language texts.
std::string ForwardHeaderText(const ForwardShape& shape, const std::string& date,
                              const std::string& from, const std::string& subject,
                              const std::string& dateCaption, const std::string& fromCaption,
                              const std::string& subjectCaption);

// One text to send.
struct ForwardPart {
    std::string subject;
    std::string text;
};

// Most pieces a split text is cut into.
inline constexpr int kMaxForwardPieces = 50;

// The length rule: header and body as one text, cut in pieces of
// `maxChars` UTF-8 characters (0: no limit). Without `split` only the first
// piece is sent; with it at most `maxMessages` pieces go out, each with the
// subject "S (k/N)". Nothing when a split text may have no message.
std::vector<ForwardPart> CutForwardText(const std::string& header, const std::string& body,
                                        int maxChars, bool split, int maxMessages,
                                        const std::string& subject);

} // namespace mornbell::mail
