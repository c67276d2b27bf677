#pragma once

#include "mail/mime_codec.h"

#include <string>
#include <string_view>
#include <vector>

namespace mornbell::mail {

// Replaces `body` (the text behind the header block `headers`) by its
// readable text in UTF-8: the first text/plain part that is not an
// attachment, else the first HTML (or enriched) part as plain text, else
// nothing.
void ExtractPlainText(std::string& body, std::string_view headers);

// Replaces `body` by its first HTML part, decoded to UTF-8, and returns
// true; returns false and leaves it when there is none.
bool ExtractHtml(std::string& body, std::string_view headers);

// Where the part that contains `start` ends: the position of the line break
// before the next delimiter line of any boundary declared in `headers` or in
// the body; -1 when there is none.
long long FindPartEnd(std::string_view body, size_t start, std::string_view headers);

// The transfer encoding (lower case) of the part whose header block or
// content contains `start`; empty when none is declared.
std::string GetTransferEncoding(std::string_view body, size_t start);

// The attachments of one message, in the order of its parts.
struct AttachmentList {
    std::vector<std::string> names;      // as the message names them (UTF-8), may be empty
    std::vector<std::string> types;      // lower-case media type
    std::vector<std::string> references; // "cid:" + content id, or empty
    std::vector<std::string> savedPaths; // the files written; empty without saving
    std::vector<size_t> sizes;           // decoded size in bytes (0 without saving)
    size_t Count() const { return names.size(); }
};

// Lists the attachments of a message and, with `save`, writes each into
// `folder` under a name that stays inside it (never "..", never a path)
// and never replaces a file already there. `progress` gets the attachment's
// name and the decoded share.
using AttachmentProgress = std::function<void(const std::string& name, int percent)>;
AttachmentList ExtractAttachments(const std::string& folder, std::string_view body, bool save,
                                  std::string_view headers,
                                  const AttachmentProgress& progress = nullptr);

// Everything a reader shows of one message, decoded to UTF-8.
struct DecodedAttachment {
    std::string name;
    std::string type;
    std::string contentId;
    size_t size = 0;
};
struct DecodedMessage {
    std::string from, to, cc, subject, date, messageId;
    std::string text;
    std::string html;
    bool hasHtml = false;
    std::vector<DecodedAttachment> attachments;
};
DecodedMessage DecodeMessage(std::string_view raw);

} // namespace mornbell::mail
