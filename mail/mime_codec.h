#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace mornbell::mail {

// Called with the share of the input already decoded, in whole percent,
// only when it changes.
using DecodeProgress = std::function<void(int percent)>;

// Quoted-printable as RFC 2045 defines it: "=XX" (either case of hex) is one
// byte, "=" at the end of a line (trailing blanks allowed) is a soft line
// break, blanks at the end of an encoded line are transport padding and
// dropped; an "=" that starts neither stays as it is. Works in place.
void DecodeQuotedPrintable(std::string& text);
std::string DecodeQuotedPrintableView(std::string_view text);
// The length of that decoding, found without making it.
size_t QuotedPrintableDecodedSize(std::string_view text);

// Base64 of RFC 2045: characters outside the alphabet (line breaks, stray
// marks) are skipped; "=" closes the current group, and data after it is
// decoded as the start of a new group, as mailers that join encoded blocks
// need.
std::string DecodeBase64(std::string_view text, const DecodeProgress& progress = nullptr);
size_t Base64DecodedSize(std::string_view text);

// The "Q" encoding of encoded words (RFC 2047 4.2): "_" is a space.
std::string DecodeQEncoding(std::string_view text);

// RFC 2231 percent escapes.
std::string DecodePercent(std::string_view text);

} // namespace mornbell::mail
