/*
 * Builds outgoing mail as CRLF text for SMTP: a complete plain message, or the head of a multipart
 * one and the head of each attachment part. CheckOutgoingHeaders and CheckExtraFields must pass
 * before a builder runs, because addresses and extra fields are inserted as they stand. Each
 * builder normalises the line ends first and then decides on that text whether the body needs
 * quoted-printable. Attachment data goes through the Base64 functions, and DotStuffer doubles
 * leading dots in text on its way out.
 */
#include "mail/outgoing_message.h"

#include "common/app_state.h"
#include "common/language_table.h"
#include "common/own_lines.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace mornbell::mail {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kBase64Line = 76;

// What goes between the brackets of RCPT TO: one address, no display name.
bool IsBareAddress(std::string_view text) {
    // Refusing blanks catches the usual display form, a name and a blank before a bracketed
    // address.
    return text.find('@') != std::string_view::npos &&
           text.find_first_of(" \t") == std::string_view::npos;
}

std::string TrimBlanks(const std::string& s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) {
        return {};
    }
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// TAB passes as legal white space within a header line; CR, LF, NUL, DEL and all 8-bit bytes fail.
bool IsPrintableAscii(std::string_view text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7E) {
            if (c != '\t') {
                return false;
            }
        }
    }
    return true;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// The charset a 7bit text part declares: the language file's own code page
// when it reads as a charset name.
std::string SevenBitCharset() {
    std::string name = Lang(kCodePageLine);
    // The language text may hold anything, so it counts as a charset name only with 1 to 39
    // characters of the kinds tested below. A blank in it, for example, leads to us-ascii.
    bool token = !name.empty() && name.size() < 40;
    for (unsigned char c : name) {
        token = token && (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == ':');
    }
    return token ? name : "us-ascii";
}

// Encoded words of at most 45 bytes each, never splitting a UTF-8 sequence.
std::string EncodedWords(std::string_view text, const char* separator = "\r\n ") {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        // 45 bytes give 60 Base64 characters without padding; with the 12 characters around them a
        // word has 72, within the 75 that RFC 2047 allows.
        size_t n = std::min<size_t>(45, text.size() - i);
        // Each word must decode on its own, so the cut moves back to a character start: with a
        // three-byte character at bytes 44 to 46, the first word ends after 44 bytes. The lower
        // bound of 1 keeps the loop moving through stray continuation bytes.
        while (n > 1 && i + n < text.size() &&
               (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) {
            --n;
        }
        if (!out.empty()) {
            out += separator;
        }
        out += "=?utf-8?B?" + Base64Plain(text.substr(i, n)) + "?=";
        i += n;
    }
    return out;
}

std::string QuoteParameter(std::string_view value) {
    std::string out = "\"";
    for (char c : value) {
        // Without the backslash, a quote in the value would end the quoted string early.
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

std::string PercentEncoded(std::string_view value) {
    std::string out;
    // Room for "%", two hex digits and the closing NUL; a blank becomes "%20".
    char hex[4];
    for (unsigned char c : value) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
            out += static_cast<char>(c);
        } else {
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// dateLine already contains its field name, while messageId is the bare value with its brackets.
// No blank line is written at the end, so callers can still add MIME fields to the header block.
void AppendCommonHeaders(std::string& out, const OutgoingHeaders& h, const std::string& dateLine,
                         const std::string& messageId, const std::vector<std::string>& extra = {}) {
    out += dateLine + "\r\n";
    out += "Subject: " + EncodeHeaderText(h.subject) + "\r\n";
    out += "To: " + h.to + "\r\n";
    if (!h.cc.empty()) {
        out += "Cc: " + h.cc + "\r\n";
    }
    out += "From: " + h.from + "\r\n";
    out += "X-mailer: " + MailerTitle() + " (" + kPromotionalLine + ")\r\n";
    out += "Message-ID: " + messageId + "\r\n";
    for (const std::string& line : extra) {
        out += line + "\r\n";
    }
}

} // namespace

// Each entry is a whole "Name: value" line, so a colon must be there and not stand first. A line
// break inside would start another header line or end the header block.
std::string CheckExtraFields(const std::vector<std::string>& fields) {
    for (const std::string& field : fields) {
        size_t colon = field.find(':');
        if (HasLineBreak(field) || colon == 0 || colon == std::string::npos) {
            return OwnText(kLineLineBreakInSubject);
        }
    }
    return {};
}

bool HasLineBreak(std::string_view text) {
    // The length 3 is needed: without it the literal would end at its NUL, and NUL bytes in the
    // text would go unnoticed.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Empty pieces are dropped, so "A; ,B;" gives A and B, and a text of separators and blanks gives
// an empty list. A separator inside a quoted name splits as well.
std::vector<std::string> SplitRecipients(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of(",;", start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string piece = TrimBlanks(text.substr(start, end - start));
        if (!piece.empty()) {
            out.push_back(piece);
        }
        start = end + 1;
    }
    return out;
}

std::string CheckOutgoingHeaders(const OutgoingHeaders& h) {
    if (h.from.empty()) {
        return OwnText(kLineNoSender);
    }
    if (h.to.empty()) {
        return OwnText(kLineNoRecipient);
    }
    const std::pair<int, const std::string*> fields[] = {{kLineLineBreakInSender, &h.from},
                                                         {kLineLineBreakInRecipient, &h.to},
                                                         {kLineLineBreakInCc, &h.cc},
                                                         {kLineLineBreakInSubject, &h.subject}};
    for (const auto& [line, text] : fields) {
        if (HasLineBreak(*text)) {
            return OwnText(line);
        }
    }
    std::vector<std::string> to = SplitRecipients(h.to);
    // A field such as ", ;" is not empty and so passes the first tests, yet holds no recipient.
    if (to.empty()) {
        return OwnText(kLineRecipientNotAddress, {h.to});
    }
    for (const std::string& a : to) {
        if (!IsBareAddress(a)) {
            return OwnText(kLineRecipientNotAddress, {a});
        }
    }
    // An empty Cc gives an empty list here, which keeps the field optional.
    for (const std::string& a : SplitRecipients(h.cc)) {
        if (!IsBareAddress(a)) {
            return OwnText(kLineCcNotAddress, {a});
        }
    }
    return {};
}

std::string MailerTitle() {
    return g_productTitle.empty() ? "Mornbell" : g_productTitle;
}

// `column` is the length of the line begun so far and belongs to the caller, so one stream can be
// fed in several calls. Each call but the last must pass a multiple of 3 bytes, because a
// remainder is closed with "=" at once. The break follows the 76th character even when the data
// ends there.
void AppendBase64(std::string_view bytes, std::string& out, size_t& column) {
    auto put = [&](char c) {
        out += c;
        if (++column == kBase64Line) {
            out += "\r\n";
            column = 0;
        }
    };
    size_t i = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes form 24 bits, read as four indexes of 6 bits: 4D 61 6E gives 19, 22, 5 and
        // 46, that is "TWFu".
        unsigned v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        put(kAlphabet[(v >> 18) & 63]);
        put(kAlphabet[(v >> 12) & 63]);
        put(kAlphabet[(v >> 6) & 63]);
        put(kAlphabet[v & 63]);
    }
    // One byte left over gives two characters and "==", two give three characters and "="; the
    // single byte 4D becomes "TQ==".
    size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned v = p[i] << 16;
        if (rest == 2) {
            v |= p[i + 1] << 8;
        }
        put(kAlphabet[(v >> 18) & 63]);
        put(kAlphabet[(v >> 12) & 63]);
        put(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
        put('=');
    }
}

// The same coding without line breaks, as an encoded word may not contain one.
std::string Base64Plain(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    static const char* alphabet = kAlphabet;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        unsigned v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned v = p[i] << 16 | (rest == 2 ? p[i + 1] << 8 : 0);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += rest == 2 ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

size_t Base64Size(size_t bytes) {
    // Four characters for each group of three bytes, a short last group included, and then a CRLF
    // for each full line as AppendBase64 writes it. 58 bytes give 80 characters and one break, 82
    // in all.
    size_t chars = (bytes + 2) / 3 * 4;
    return chars + 2 * (chars / kBase64Line);
}

std::string Base64Encode(std::string_view bytes, const std::string& fileName,
                         SmtpStatusSink* status) {
    std::string out;
    out.reserve(Base64Size(bytes.size()));
    size_t column = 0;
    // One 76-character line at a time, so that progress can follow.
    constexpr size_t kStep = 57 * 256;
    std::string shown;
    // 57 bytes make one full line, so a step is 256 lines or 14592 bytes. Being a multiple of 3,
    // it brings no padding before the end of the data. Empty input skips the loop, and with it the
    // division by the size.
    for (size_t done = 0; done < bytes.size(); done += kStep) {
        if (status != nullptr) {
            char percent[32];
            std::snprintf(percent, sizeof percent, "  (%d %%)",
                          static_cast<int>(done * 100 / bytes.size()));
            std::string text = Lang(1314) + " " + fileName + percent;
            // In a large file several steps share one percentage, so the text is shown on a
            // change, while Pump runs at every step.
            if (text != shown) {
                status->ShowStatus(text);
                shown = text;
            }
            status->Pump();
        }
        AppendBase64(bytes.substr(done, kStep), out, column);
    }
    return out;
}

std::string BuildDateHeaderFor(const std::tm& local, long offsetSeconds) {
    // Mail dates need English names whatever the locale, so they come from tables. The double
    // modulo further down keeps the index in range even for a negative tm field.
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The sign is printed apart, so that the divisions work on a positive number: -12600 seconds
    // give "-0330".
    long zone = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
    char text[80];
    std::snprintf(text, sizeof text, "Date: %s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                  kDays[((local.tm_wday % 7) + 7) % 7], local.tm_mday,
                  kMonths[((local.tm_mon % 12) + 12) % 12], local.tm_year + 1900, local.tm_hour,
                  local.tm_min, local.tm_sec, offsetSeconds < 0 ? '-' : '+', zone / 3600,
                  (zone % 3600) / 60);
    return text;
}

std::string BuildDateHeader() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_gmtoff is the offset in force at that moment, daylight saving included.
    return BuildDateHeaderFor(local, local.tm_gmtoff);
}

std::string NewMessageId(const std::string& from) {
    std::string domain;
    // The last "@" counts, and the domain ends at the first character that cannot belong to one,
    // such as the ">" of a bracketed address.
    size_t at = from.rfind('@');
    if (at != std::string::npos) {
        for (size_t i = at + 1; i < from.size(); ++i) {
            unsigned char c = from[i];
            if (!(std::isalnum(c) || c == '.' || c == '-')) {
                break;
            }
            domain += static_cast<char>(c);
        }
    }
    // A sender without a usable domain gets a name under "invalid", a top-level domain reserved so
    // that it never exists.
    if (domain.empty() || domain.front() == '.' || domain.back() == '.') {
        domain = "mornbell.invalid";
    }
    std::random_device rd;
    // Two draws fill the upper and lower half; with the time in seconds behind them a repeated ID
    // is very unlikely.
    unsigned long long r = (static_cast<unsigned long long>(rd()) << 32) ^ rd();
    char text[64];
    std::snprintf(text, sizeof text, "%016llx.%lld", r, static_cast<long long>(std::time(nullptr)));
    std::string id("<");
    id.append(text).append("@").append(domain).append(">");
    return id;
}

std::string EncodeHeaderText(std::string_view text) {
    // Longer plain text would need folding at blanks that may not be there.
    if (IsPrintableAscii(text) && text.size() <= 900) {
        return std::string(text);
    }
    // The default separator is a fold, CRLF and a blank, so each word stands on its own line and
    // readers drop the fold when they join the words.
    return EncodedWords(text);
}

std::string NormaliseLineEnds(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            // The LF of a CRLF pair is skipped, else the pair would become two line ends.
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

// True when the text cannot go out as 7bit lines: an 8-bit byte or NUL, a CR or LF without its
// partner, or a line longer than kSmtpTextLineMax, not counting its CRLF. After NormaliseLineEnds
// the lone CR and LF no longer occur.
bool NeedsTransferEncoding(std::string_view text) {
    size_t lineLength = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = text[i];
        if (c >= 0x80 || c == 0) {
            return true;
        }
        if (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) {
            return true;
        }
        if (c == '\n') {
            if (i == 0 || text[i - 1] != '\r') {
                return true;
            }
            lineLength = 0;
        } else if (c != '\r' && ++lineLength > kSmtpTextLineMax) {
            return true;
        }
    }
    return false;
}

std::string QuotedPrintable(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 3 / 2);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find("\r\n", start);
        bool last = end == std::string_view::npos;
        std::string_view line = text.substr(start, last ? std::string_view::npos : end - start);
        size_t column = 0;
        for (size_t i = 0; i < line.size(); ++i) {
            unsigned char c = line[i];
            bool atEnd = i + 1 == line.size();
            char token[4];
            // White space at the end of a line is encoded because it may get lost on the way, and
            // "=" because it starts an escape: "a=b " becomes "a=3Db=20".
            if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !atEnd)) {
                token[0] = static_cast<char>(c);
                token[1] = 0;
            } else {
                std::snprintf(token, sizeof token, "=%02X", c);
            }
            size_t len = std::strlen(token);
            // Column 76 stays free for the "=" of the soft break. Tokens are measured whole, so an
            // "=XX" is never torn apart.
            if (column + len > 75) {
                out += "=\r\n";
                column = 0;
            }
            out += token;
            column += len;
        }
        if (last) {
            break;
        }
        out += "\r\n";
        start = end + 2;
    }
    return out;
}

// atLineStart_ carries over between calls, so a dot that opens a chunk is doubled when the chunk
// before ended in LF. Use one object for each message and feed the chunks in order. The receiver
// takes the extra dot off again; without it, a line with a single dot would end the mail data.
void DotStuffer::Feed(std::string_view in, std::string& out) {
    size_t i = 0;
    while (i < in.size()) {
        if (atLineStart_ && in[i] == '.') {
            out += '.';
        }
        size_t nl = in.find('\n', i);
        size_t end = nl == std::string_view::npos ? in.size() : nl + 1;
        out.append(in.data() + i, end - i);
        atLineStart_ = nl != std::string_view::npos;
        i = end;
    }
}

void ContentTypeTable::LoadText(std::string_view text) {
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream words(line);
        std::string type, ext;
        if (!(words >> type) || type.find('/') == std::string::npos || HasLineBreak(type)) {
            continue;
        }
        while (words >> ext) {
            // On a map, emplace leaves an existing key alone, so the first type given for an
            // extension wins. That is why System loads the file before its built-in list.
            byExtension_.emplace(Lower(ext), type);
        }
    }
}

const ContentTypeTable& ContentTypeTable::System() {
    // Built at the first call, while other threads that call meanwhile wait; afterwards the table
    // is const and is read without a lock.
    static const ContentTypeTable table = [] {
        ContentTypeTable t;
        std::ifstream in("/etc/mime.types", std::ios::binary);
        std::stringstream text;
        // When the file cannot be opened the text stays empty, and the built-in types are all
        // there is.
        text << in.rdbuf();
        t.LoadText(text.str());
        // A few common types for systems without the table.
        t.LoadText("text/plain txt\ntext/html htm html\napplication/pdf pdf\nimage/png png\n"
                   "image/jpeg jpg jpeg\nimage/gif gif\napplication/zip zip\n");
        return t;
    }();
    return table;
}

std::string ContentTypeTable::TypeOf(const std::string& fileName) const {
    // What follows the last dot decides, so "a.tar.gz" is looked up as "gz". Pass a bare file
    // name, since a dot in a directory name would count too.
    size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || dot + 1 == fileName.size()) {
        return kDefaultContentType;
    }
    auto it = byExtension_.find(Lower(fileName.substr(dot + 1)));
    return it == byExtension_.end() || it->second.empty() ? kDefaultContentType : it->second;
}

std::string BareFileName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string BuildPlainContent(const OutgoingHeaders& headers, std::string_view body,
                              const std::string& dateLine, const std::string& messageId,
                              const std::vector<std::string>& extraFields) {
    std::string text = NormaliseLineEnds(body);
    bool encode = NeedsTransferEncoding(text);
    std::string out;
    out.reserve(text.size() * (encode ? 2 : 1) + 1024);
    AppendCommonHeaders(out, headers, dateLine, messageId, extraFields);
    // Text that passes as 7bit goes out without any MIME fields. In both branches the first empty
    // line ends the header block, so further fields must be added before it.
    if (encode) {
        out += "MIME-Version: 1.0\r\n"
               "Content-Type: text/plain; charset=\"utf-8\"\r\n"
               "Content-Transfer-Encoding: quoted-printable\r\n";
        out += "\r\n" + QuotedPrintable(text) + "\r\n";
    } else {
        out += "\r\n";
        out += text;
        out += "\r\n";
    }
    return out;
}

std::string BuildMultipartHead(const OutgoingHeaders& headers, std::string_view body,
                               const std::string& dateLine, const std::string& messageId) {
    std::string text = NormaliseLineEnds(body);
    bool encode = NeedsTransferEncoding(text);
    std::string out = "MIME-Version: 1.0\r\nContent-Type: multipart/mixed;\r\n\tboundary=\"";
    out += kMultipartBoundary;
    out += "\"\r\n";
    AppendCommonHeaders(out, headers, dateLine, messageId);
    out += "\r\nThis is a multi-part message in MIME format.\r\n\r\n";
    out += kMultipartDelimiter;
    out += "\r\nContent-Type: text/plain;\r\n\tcharset=\"";
    // `encode` decides the charset, the transfer encoding and the form of the body together; if
    // one of them differed, readers would decode the text wrongly.
    out += encode ? "utf-8" : SevenBitCharset();
    out += "\"\r\nContent-Transfer-Encoding: ";
    out += encode ? "quoted-printable" : "7bit";
    out += "\r\n\r\n";
    out += encode ? QuotedPrintable(text) : text;
    out += "\r\n\r\n";
    // The delimiter is left without a line end, because AttachmentPartHead begins with the CRLF
    // that completes it and so must follow directly.
    out += kMultipartDelimiter;
    return out;
}

std::string AttachmentPartHead(const std::string& bareName, const std::string& contentType) {
    std::string out = "\r\nContent-Type: " + contentType + ";\r\n";
    // Printable names may still contain quotes or backslashes, hence QuoteParameter. Both branches
    // end in an empty line, behind which the Base64 data begins.
    if (IsPrintableAscii(bareName)) {
        out += "\tname=" + QuoteParameter(bareName) + "\r\n";
        out += "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment;\r\n";
        out += "\tfilename=" + QuoteParameter(bareName) + "\r\n\r\n";
    } else {
        // Inside the quoted value the words are joined by a blank, not a fold. This serves readers
        // that do not know the RFC 2231 form, which follows as "filename*" with percent-encoded
        // UTF-8.
        out += "\tname=\"" + EncodedWords(bareName, " ") + "\"\r\n";
        out += "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment;\r\n";
        out += "\tfilename*=utf-8''" + PercentEncoded(bareName) + "\r\n\r\n";
    }
    return out;
}

} // namespace mornbell::mail
