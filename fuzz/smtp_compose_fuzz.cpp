#include "common/code_page.h"
#include "fuzz/fuzz_fields.h"
#include "mail/mime_codec.h"
#include "mail/mime_header.h"
#include "mail/outgoing_message.h"

#include <cstdint>
#include <cstdlib>
#include <set>

using namespace mornbell::mail;

namespace {

// No CR without LF after it, no LF without CR before it.
bool OnlyCrLf(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) {
            return false;
        }
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            return false;
        }
    }
    return true;
}

// Every line of a header block is a field this program writes or the
// continuation of one: nothing from the caller starts a field of its own.
void ExpectOwnFields(std::string_view head) {
    static const std::set<std::string> kFields = {"date",
                                                  "subject",
                                                  "to",
                                                  "cc",
                                                  "from",
                                                  "x-mailer",
                                                  "message-id",
                                                  "mime-version",
                                                  "content-type",
                                                  "content-transfer-encoding",
                                                  "content-disposition"};
    if (!OnlyCrLf(head)) {
        std::abort();
    }
    size_t pos = 0;
    while (pos < head.size()) {
        size_t end = head.find("\r\n", pos);
        std::string_view line = head.substr(pos, end - pos);
        pos = end == std::string_view::npos ? head.size() : end + 2;
        if (line.empty() || line[0] == ' ' || line[0] == '\t') {
            continue;
        }
        size_t colon = line.find(':');
        if (colon == std::string_view::npos ||
            kFields.count(LowerAscii(line.substr(0, colon))) == 0) {
            std::abort();
        }
    }
}

void ExpectLinesAtMost(std::string_view text, size_t limit) {
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find("\r\n", pos);
        size_t length = (end == std::string_view::npos ? text.size() : end) - pos;
        if (length > limit) {
            std::abort();
        }
        if (end == std::string_view::npos) {
            break;
        }
        pos = end + 2;
    }
}

std::string Unstuff(std::string_view text) {
    std::string out;
    bool lineStart = true;
    for (char c : text) {
        if (lineStart && c == '.') {
            lineStart = false;
            continue;
        }
        out += c;
        lineStart = c == '\n';
    }
    return out;
}

} // namespace

// The message this program sends: whatever the caller's fields hold, the
// header block has only its own fields, the body decodes back to the text,
// attachments decode back to their bytes and the data never ends early.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> f = FuzzFields(data, size, 6);
    OutgoingHeaders h{f[0], f[1], f[2], f[3]};
    const std::string& body = f[4];
    const std::string& name = f[5];

    if (CheckOutgoingHeaders(h).empty()) {
        const std::string date = "Date: Thu, 17 Dec 2026 09:05:07 +0100";
        std::string plain = BuildPlainContent(h, body, date, "<id@example.org>");
        size_t headEnd = plain.find("\r\n\r\n");
        if (headEnd == std::string::npos) {
            std::abort();
        }
        ExpectOwnFields(std::string_view(plain).substr(0, headEnd + 2));
        std::string text = NormaliseLineEnds(body);
        std::string_view sent = std::string_view(plain).substr(headEnd + 4);
        sent.remove_suffix(2);
        // The field, not the same words in a subject.
        if (plain.find("\r\nContent-Transfer-Encoding: quoted-printable\r\n") < headEnd) {
            ExpectLinesAtMost(sent, 76);
            if (DecodeQuotedPrintableView(sent) != text) {
                std::abort();
            }
        } else if (sent != text) {
            std::abort();
        }
        std::string head = BuildMultipartHead(h, body, date, "<id@example.org>");
        ExpectOwnFields(std::string_view(head).substr(0, head.find("\r\n\r\n") + 2));

        // Dot stuffing, fed in two pieces: no line of the data is a lone
        // period, and taking the stuffing off gives the content back.
        DotStuffer stuffer;
        std::string stuffed;
        size_t cut = size % (plain.size() + 1);
        stuffer.Feed(std::string_view(plain).substr(0, cut), stuffed);
        stuffer.Feed(std::string_view(plain).substr(cut), stuffed);
        if (("\r\n" + stuffed).find("\r\n.\r\n") != std::string::npos ||
            Unstuff(stuffed) != plain) {
            std::abort();
        }
    }

    std::string part = AttachmentPartHead(BareFileName(name), "application/octet-stream");
    ExpectOwnFields(std::string_view(part).substr(2));

    std::string encoded = Base64Encode(body, name, nullptr);
    ExpectLinesAtMost(encoded, 76);
    if (encoded.size() != Base64Size(body.size()) || DecodeBase64(encoded) != body) {
        std::abort();
    }

    // A subject is one header line: its only line breaks are folds.
    std::string words = EncodeHeaderText(h.subject);
    if (!OnlyCrLf(words)) {
        std::abort();
    }
    for (size_t at = words.find("\r\n"); at != std::string::npos; at = words.find("\r\n", at + 2)) {
        if (words.compare(at, 3, "\r\n ") != 0) {
            std::abort();
        }
    }
    if (words.rfind("=?utf-8?B?", 0) == 0 && mornbell::IsValidUtf8(h.subject)) {
        std::string back = words;
        DecodeEncodedWords(back);
        if (back != h.subject) {
            std::abort();
        }
    }
    return 0;
}
