/*
 * Runs one arbitrary message through the mail decoders, mostly to see that they return on
 * malformed input; their results are largely dropped. The one comparison is between the size
 * counters and the decoders they stand in for.
 */
#include "mail/html_text.h"
#include "mail/mail_date.h"
#include "mail/mime_codec.h"
#include "mail/mime_extract.h"
#include "mail/mime_header.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Every decoding function over one message from outside.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string raw(reinterpret_cast<const char*>(data), size);
    mornbell::mail::DecodedMessage m = mornbell::mail::DecodeMessage(raw);
    mornbell::mail::MessageParts p = mornbell::mail::SplitMessage(raw);
    std::string body(p.body);
    mornbell::mail::ExtractPlainText(body, p.headers);
    // Copies the body afresh, so this call starts from the same text whatever the call before did
    // to its argument.
    body = std::string(p.body);
    mornbell::mail::ExtractHtml(body, p.headers);
    mornbell::mail::ExtractAttachments({}, p.body, false, p.headers);
    // Starts halfway through the message if that lies inside the body, else at 0: with 100 bytes,
    // a body of 80 gives 50 and a body of 40 gives 0.
    mornbell::mail::FindPartEnd(p.body, size / 2 < p.body.size() ? size / 2 : 0, p.headers);
    mornbell::mail::GetTransferEncoding(p.body, size / 3);
    std::string s = raw;
    mornbell::mail::DecodeEncodedWords(s);
    s = raw;
    mornbell::mail::DecodeQuotedPrintable(s);
    // Sizes counted without decoding must be the decoded sizes.
    if (mornbell::mail::QuotedPrintableDecodedSize(raw) !=
            mornbell::mail::DecodeQuotedPrintableView(raw).size() ||
        mornbell::mail::Base64DecodedSize(raw) != mornbell::mail::DecodeBase64(raw).size()) {
        __builtin_trap();
    }
    s = raw;
    mornbell::mail::HtmlToText(s);
    mornbell::mail::DecodeBase64(raw);
    mornbell::mail::GetCharset(raw, false);
    int64_t t = 0;
    mornbell::mail::ParseMailDate(m.date, t);
    return 0;
}
