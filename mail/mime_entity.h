#pragma once

#include "mail/mime_codec.h"

#include <string>
#include <string_view>
#include <vector>

namespace mornbell::mail {

// One entity of a MIME message: the message itself or one of its parts.
// The views point into the text that was parsed, which must outlive it.
struct MimeEntity {
    std::string_view headers;
    std::string_view body; // still in its transfer encoding
    std::string mediaType; // lower case "type/subtype"
    std::string charset;   // as declared; empty when not
    std::string boundary;
    std::string encoding;    // lower-case Content-Transfer-Encoding
    std::string disposition; // lower-case "inline", "attachment" or empty
    std::string fileName;    // decoded to UTF-8; empty when the part has none
    std::string contentId;   // without the angle brackets
    std::vector<MimeEntity> children;

    bool IsMultipart() const { return !children.empty(); }
    // A part meant to be saved rather than read: one with a name, one
    // marked as attachment, any leaf that is not text (pictures, documents,
    // attached messages).
    bool IsAttachment() const;
};

// Parses a whole message (header block, blank line, body).
MimeEntity ParseMessage(std::string_view raw);
// The same for a header block and a body kept apart.
MimeEntity ParseEntity(std::string_view headers, std::string_view body);

// The body without its transfer encoding; binary content keeps every byte.
std::string DecodeBody(const MimeEntity& e, const DecodeProgress& progress = nullptr);
// Its length, without decoding it into memory.
size_t DecodedBodySize(const MimeEntity& e);
// A text part converted to UTF-8 from its declared charset (windows-1252
// when it declares none). Long quoted-printable text is decoded and
// converted in slices of about `sliceBytes`.
inline constexpr size_t kTextSliceBytes = 256 * 1024;
std::string DecodeText(const MimeEntity& e, size_t sliceBytes = kTextSliceBytes);

// Every leaf of the tree in reading order (the parts of a multipart, depth
// first; an attached message is one leaf).
std::vector<const MimeEntity*> Leaves(const MimeEntity& root);

} // namespace mornbell::mail
