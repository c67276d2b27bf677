#pragma once

#include "mail/smtp_status_sink.h"

#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace mornbell::mail {

// The multipart boundary, the same for every message, and its delimiter line.
inline constexpr const char* kMultipartBoundary = "----=_NextPart_000_000C_01C24EDE.52272AC0";
inline constexpr const char* kMultipartDelimiter = "------=_NextPart_000_000C_01C24EDE.52272AC0";
inline constexpr const char* kDefaultContentType = "application/unknown";
// Shown in parentheses in the X-mailer header of every message.
inline constexpr const char* kPromotionalLine = "personal organiser for the Linux desktop";
// Lines longer than this (without CR LF) cannot pass SMTP unencoded.
inline constexpr size_t kSmtpTextLineMax = 998;

// The header fields of a message that come from the caller.
struct OutgoingHeaders {
    std::string from;
    std::string to; // one address, or several separated by commas or semicolons
    std::string cc; // empty, or addresses as `to` holds them
    std::string subject;
};

// True when the text holds CR, LF or NUL: such text would end a header line
// or command early and let the rest be read as headers or commands.
bool HasLineBreak(std::string_view text);

// The addresses of a To or Cc text: separated by commas or semicolons,
// blanks around them dropped, empty pieces skipped.
std::vector<std::string> SplitRecipients(const std::string& text);

// Checks every field that goes into a header or command: no line breaks, and
// every address of the recipient and Cc (when given) with "@" and no blanks.
// Returns an empty text when all are usable, else why not.
std::string CheckOutgoingHeaders(const OutgoingHeaders& headers);
// Checks further header fields ("Name: value"): a name and no line breaks.
std::string CheckExtraFields(const std::vector<std::string>& fields);

// "Mornbell" or "Mornbell 1.3".
std::string MailerTitle();

// Standard base64 with a CR LF after every 76 characters. `status` sees
// "Encoding attachment file: NAME  (P %)" each time P changes.
std::string Base64Encode(std::string_view bytes, const std::string& fileName,
                         SmtpStatusSink* status);
// Appends the encoding of `bytes` to `out`, continuing a line of `column`
// characters. Every piece but the last must hold a multiple of 3 bytes.
void AppendBase64(std::string_view bytes, std::string& out, size_t& column);
std::string Base64Plain(std::string_view bytes); // one line, for AUTH

// "Date: Thu, 17 Dec 2026 09:05:07 +0100" for now, and for a given local
// time and zone offset (seconds east of UTC).
std::string BuildDateHeader();
std::string BuildDateHeaderFor(const std::tm& local, long offsetSeconds);

// "<random.time@domain>", the domain taken from the sender's address.
std::string NewMessageId(const std::string& from);

// A header text as it may stand in a header: printable ASCII stays as it is;
// other text becomes folded UTF-8 encoded words.
std::string EncodeHeaderText(std::string_view text);

// True when the text cannot travel as 7bit: bytes above 127, NUL or bare CR,
// or a line longer than SMTP allows.
bool NeedsTransferEncoding(std::string_view text);
// CR LF after every line, whatever line ends the text had.
std::string NormaliseLineEnds(std::string_view text);
// Quoted-printable of CR LF text; keeps the line structure.
std::string QuotedPrintable(std::string_view text);

// Doubles the period at the start of every line of message data. Feed the
// message in any pieces; the terminator is sent apart, unstuffed.
class DotStuffer {
public:
    void Feed(std::string_view in, std::string& out);

private:
    bool atLineStart_ = true;
};

// Content types by file extension, from a mime.types file (type then
// extensions on each line).
class ContentTypeTable {
public:
    void LoadText(std::string_view text);
    // The system's table, read once.
    static const ContentTypeTable& System();
    // The type of a bare file name, or kDefaultContentType.
    std::string TypeOf(const std::string& fileName) const;

private:
    std::map<std::string, std::string> byExtension_; // lower-case, no dot
};

// The bare file name of a path.
std::string BareFileName(const std::string& path);

// The plain layout: every byte of the message up to and including the line
// end after the body (the terminator is not included). `extraFields` come
// after the Message-ID field.
std::string BuildPlainContent(const OutgoingHeaders& headers, std::string_view body,
                              const std::string& dateLine, const std::string& messageId,
                              const std::vector<std::string>& extraFields = {});

// The multipart layout up to the delimiter after the text part (no CR LF
// after it).
std::string BuildMultipartHead(const OutgoingHeaders& headers, std::string_view body,
                               const std::string& dateLine, const std::string& messageId);
// The header lines of one attachment part, starting with the CR LF that ends
// the previous delimiter.
std::string AttachmentPartHead(const std::string& bareName, const std::string& contentType);
// Encoded size of `bytes` input bytes, line ends included.
size_t Base64Size(size_t bytes);

} // namespace mornbell::mail
