/*
 * Builds a tree of entities from a header block and a body, and later turns the content of one
 * entity into bytes or UTF-8 text. Parsing recurses: the fields of an entity give its type and
 * boundary, the boundary cuts the body into parts, and each part is split into headers and body
 * and parsed in turn. Content is not decoded while parsing; the tree holds views into the caller's
 * text, which must stay alive and unchanged. Decoding works on request from the encoding and
 * charset the parse recorded.
 */
#include "mail/mime_entity.h"

#include "common/code_page.h"
#include "mail/mime_header.h"

namespace mornbell::mail {
namespace {

// Deeper nesting is read as an opaque leaf: no real mail comes near it, and
// it bounds the recursion on hostile input.
constexpr int kMaxDepth = 64;

// Takes what stands between the first "<" and the next ">", so "<a1@host> (x)" gives "a1@host".
// Without such a pair the whole unfolded value is the id.
std::string ContentIdOf(std::string_view value) {
    std::string v = UnfoldValue(value);
    size_t lt = v.find('<');
    size_t gt = lt == std::string::npos ? lt : v.find('>', lt);
    if (gt != std::string::npos) {
        return v.substr(lt + 1, gt - lt - 1);
    }
    return v;
}

std::string NameValue(std::string v) {
    if (v.find("=?") != std::string::npos) {
        DecodeEncodedWords(v); // common outside the standard in names
    } else if (!IsValidUtf8(v)) {
        v = UndeclaredToUtf8(v);
    }
    return v;
}

void FillFromHeaders(MimeEntity& e, const char* defaultType) {
    bool haveType = false;
    std::string typeName;
    for (const HeaderField& f : ParseHeaderFields(e.headers)) {
        if (EqualsNoCase(f.name, "Content-Type") && !haveType) {
            StructuredValue v = ParseStructuredValue(UnfoldValue(f.rawValue));
            // A type without a slash leaves the search open for a later Content-Type, though its
            // charset, boundary and name are kept until such a field overwrites them.
            if (v.token.find('/') != std::string::npos) {
                e.mediaType = v.token;
                haveType = true;
            }
            e.charset = v.Param("charset");
            e.boundary = v.Param("boundary");
            typeName = v.Param("name");
        } else if (EqualsNoCase(f.name, "Content-Transfer-Encoding") && e.encoding.empty()) {
            e.encoding = LowerAscii(UnfoldValue(f.rawValue));
        } else if (EqualsNoCase(f.name, "Content-Disposition") && e.disposition.empty()) {
            StructuredValue v = ParseStructuredValue(UnfoldValue(f.rawValue));
            // An empty token becomes "inline", which also keeps a second Content-Disposition from
            // being read.
            e.disposition = v.token.empty() ? "inline" : v.token;
            e.fileName = v.Param("filename");
        } else if (EqualsNoCase(f.name, "Content-ID") && e.contentId.empty()) {
            e.contentId = ContentIdOf(f.rawValue);
        }
    }
    if (!haveType) {
        e.mediaType = defaultType;
    }
    // The disposition's filename goes before the content type's name whatever the order of the
    // fields, so typeName waits until the loop is done.
    if (e.fileName.empty()) {
        e.fileName = typeName;
    }
    e.fileName = NameValue(std::move(e.fileName));
}

// Finds the next delimiter line "--boundary" (with optional closing "--"
// and trailing blanks) from `from`. Returns its start; `lineStart` is where
// the line break before it begins (it belongs to the delimiter), `after`
// the start of the next line, `closing` whether it is the close delimiter.
size_t FindDelimiter(std::string_view body, std::string_view delim, size_t from, size_t& lineStart,
                     size_t& after, bool& closing) {
    while (from <= body.size()) {
        size_t p = body.find(delim, from);
        if (p == std::string_view::npos) {
            return p;
        }
        from = p + 1;
        if (p != 0 && body[p - 1] != '\n') {
            continue;
        }
        size_t q = p + delim.size();
        closing = body.substr(q, 2) == "--";
        if (closing) {
            q += 2;
        }
        while (q < body.size() && (body[q] == ' ' || body[q] == '\t')) {
            ++q;
        }
        if (q < body.size() && body[q] == '\r' && q + 1 < body.size() && body[q + 1] == '\n') {
            after = q + 2;
        } else if (q < body.size() && body[q] == '\n') {
            after = q + 1;
        } else if (q == body.size()) {
            after = q;
        } else {
            // Other text behind the boundary means a different, longer one: with delimiter "--ab"
            // the line "--abc" is no match.
            continue;
        }
        lineStart = p;
        // The line break before the delimiter is not content: in "x\r\n--b" p is 3 and lineStart
        // becomes 1, which leaves "x".
        if (p > 0) {
            lineStart = p - 1;
            if (lineStart > 0 && body[lineStart - 1] == '\r') {
                --lineStart;
            }
        }
        return p;
    }
    return std::string_view::npos;
}

MimeEntity Parse(std::string_view headers, std::string_view body, const char* defaultType,
                 int depth) {
    MimeEntity e;
    e.headers = headers;
    e.body = body;
    FillFromHeaders(e, defaultType);
    // The root has depth 0, so a multipart at depth 64 stays a leaf with its type and its
    // undivided body.
    if (e.mediaType.compare(0, 10, "multipart/") != 0 || depth >= kMaxDepth) {
        return e;
    }
    if (e.boundary.empty()) {
        e.mediaType = "text/plain";
        return e;
    }
    const char* childType = e.mediaType == "multipart/digest" ? "message/rfc822" : "text/plain";
    std::string delim = "--" + e.boundary;
    size_t lineStart = 0;
    size_t after = 0;
    bool closing = false;
    size_t p = FindDelimiter(body, delim, 0, lineStart, after, closing);
    while (p != std::string_view::npos && !closing) {
        size_t partStart = after;
        size_t nextLineStart = body.size();
        size_t nextAfter = 0;
        bool nextClosing = false;
        size_t next = FindDelimiter(body, delim, partStart, nextLineStart, nextAfter, nextClosing);
        std::string_view part = body.substr(
            partStart, (next == std::string_view::npos ? body.size() : nextLineStart) - partStart);
        // A part has no mbox line, hence false. A part that begins with a blank line gets empty
        // headers and so takes childType.
        MessageParts pp = SplitMessage(part, false);
        e.children.push_back(Parse(pp.headers, pp.body, childType, depth + 1));
        // When next is npos the loop ends after this part, so a message cut off before its close
        // delimiter still keeps its last part.
        p = next;
        after = nextAfter;
        closing = nextClosing;
    }
    if (e.children.empty()) {
        // No delimiter at all: show what there is as text.
        e.mediaType = "text/plain";
    }
    return e;
}

// IsMultipart looks at the children, not at the type, so a multipart that was not divided is
// collected as a leaf. The pointers lead into the tree, which must not change while they are used.
void CollectLeaves(const MimeEntity& e, std::vector<const MimeEntity*>& out) {
    if (e.IsMultipart()) {
        for (const MimeEntity& c : e.children) {
            CollectLeaves(c, out);
        }
    } else {
        out.push_back(&e);
    }
}

} // namespace

// A name is enough: a text/plain part marked inline but carrying a file name is an attachment.
bool MimeEntity::IsAttachment() const {
    if (IsMultipart()) {
        return false;
    }
    if (disposition == "attachment" || !fileName.empty()) {
        return true;
    }
    return mediaType.compare(0, 5, "text/") != 0;
}

MimeEntity ParseEntity(std::string_view headers, std::string_view body) {
    return Parse(headers, body, "text/plain", 0);
}

MimeEntity ParseMessage(std::string_view raw) {
    MessageParts parts = SplitMessage(raw);
    return Parse(parts.headers, parts.body, "text/plain", 0);
}

// The exact comparison relies on the parse having stored the encoding in lower case. Other values,
// such as 7bit or an unknown name, give the body as it stands. Progress is passed on for base64
// alone.
std::string DecodeBody(const MimeEntity& e, const DecodeProgress& progress) {
    if (e.encoding == "base64") {
        return DecodeBase64(e.body, progress);
    }
    if (e.encoding == "quoted-printable") {
        return DecodeQuotedPrintableView(e.body);
    }
    return std::string(e.body);
}

// Has to choose its branches as DecodeBody does, or the listed sizes would differ from the bytes
// delivered.
size_t DecodedBodySize(const MimeEntity& e) {
    if (e.encoding == "base64") {
        return Base64DecodedSize(e.body);
    }
    if (e.encoding == "quoted-printable") {
        return QuotedPrintableDecodedSize(e.body);
    }
    return e.body.size();
}

std::string DecodeText(const MimeEntity& e, size_t sliceBytes) {
    const std::string_view charset =
        e.charset.empty() ? std::string_view("windows-1252") : std::string_view(e.charset);
    if (e.encoding == "quoted-printable" && e.body.size() > sliceBytes && !IsUtf8Name(charset)) {
        // Decoded and converted a slice at a time, so that the decoded
        // bytes of the whole text never sit beside their conversion. A
        // slice ends after a line break: no escape or soft break is cut.
        Utf8Conversion conversion(charset);
        std::string text;
        std::string_view rest = e.body;
        while (!rest.empty()) {
            size_t cut = rest.size();
            if (rest.size() > sliceBytes) {
                // With sliceBytes 4 the text "ab=\r\ncd\n" is cut behind the line break at index
                // 4, giving "ab=\r\n" and "cd\n". Without a later line break the whole rest is one
                // slice.
                size_t newline = rest.find('\n', sliceBytes);
                cut = newline == std::string_view::npos ? rest.size() : newline + 1;
            }
            conversion.Add(DecodeQuotedPrintableView(rest.substr(0, cut)), text);
            rest.remove_prefix(cut);
        }
        conversion.Finish(text);
        return text;
    }
    // Text that needs no conversion is returned as decoded, not copied.
    std::string text = DecodeBody(e);
    ToUtf8InPlace(text, charset);
    return text;
}

std::vector<const MimeEntity*> Leaves(const MimeEntity& root) {
    std::vector<const MimeEntity*> out;
    CollectLeaves(root, out);
    return out;
}

} // namespace mornbell::mail
