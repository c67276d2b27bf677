#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mornbell::mail {

// One header field as it stands in the message: the name, and the raw value
// from behind the colon up to the end of its last continuation line.
struct HeaderField {
    std::string_view name;
    std::string_view rawValue;
};

// A message split at the end of its header block. Lines may end in CRLF or
// in LF alone (files on disk); a leading mbox "From " line is not a header.
// A line that is neither a header field nor a continuation starts the body,
// as lenient readers do with a missing blank line.
struct MessageParts {
    std::string_view headers;
    std::string_view body;
};
MessageParts SplitMessage(std::string_view raw, bool mboxLine = true);

// The header fields of a header block, in order.
std::vector<HeaderField> ParseHeaderFields(std::string_view headers);

// The unfolded value: line breaks of folds removed, TABs as blanks, blanks
// trimmed at both ends.
std::string UnfoldValue(std::string_view rawValue);

// The value of the `occurrence`-th field called `name` (any case) in the
// header block of `raw`, unfolded; empty when there is none.
std::string GetHeader(std::string_view raw, std::string_view name, int occurrence = 0);
inline std::string GetSubject(std::string_view raw) {
    return GetHeader(raw, "Subject");
}
inline std::string GetFrom(std::string_view raw) {
    return GetHeader(raw, "From");
}
inline std::string GetTo(std::string_view raw) {
    return GetHeader(raw, "To");
}
inline std::string GetDate(std::string_view raw) {
    return GetHeader(raw, "Date");
}
inline std::string GetMessageId(std::string_view raw) {
    return GetHeader(raw, "Message-ID");
}

// Decodes the encoded words of RFC 2047, both the "Q" and the "B" form,
// into UTF-8 from the charset each names; blanks between two encoded words
// vanish, so words folded over several lines join up. Text outside encoded
// words is kept; 8-bit bytes there are read as UTF-8 when they form it,
// else as windows-1252. Works in place.
void DecodeEncodedWords(std::string& text);
std::string DecodedHeader(std::string_view raw, std::string_view name);

// A structured value such as Content-Type or Content-Disposition: the
// leading token (lower case) and its parameters. Parameter names are lower
// case; quoted values are unquoted; RFC 2231 continuations and charset
// forms ("name*0*=utf-8''%E2%82%AC") are joined and converted to UTF-8.
struct StructuredValue {
    std::string token;
    std::vector<std::pair<std::string, std::string>> params;
    // Empty when the parameter is absent.
    std::string Param(std::string_view name) const;
    bool Has(std::string_view name) const;
};
StructuredValue ParseStructuredValue(std::string_view unfolded);

// The charset that a header block (or a Content-Type value) declares,
// quoted or not; empty when none. With `asMeta`, an HTML META element for
// the texts this decoder produces, which are always UTF-8.
std::string GetCharset(std::string_view headers, bool asMeta);

// ASCII lower case.
std::string LowerAscii(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);

// 8-bit text of unknown charset: kept when it is UTF-8, else windows-1252.
std::string UndeclaredToUtf8(std::string_view bytes);

} // namespace mornbell::mail
