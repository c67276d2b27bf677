/*
 * Answers what a mail reader asks of one message: its readable text, its HTML, its attachments,
 * where a part ends and how it is encoded. The text, HTML and attachment calls parse the input
 * into a fresh entity tree, list its leaves and pick by type and by whether a leaf counts as an
 * attachment. GetTransferEncoding scans the raw text instead. Tree and leaves refer into the
 * input, so results are made as separate strings before the input is replaced or the call returns.
 */
#include "mail/mime_extract.h"

#include "common/atomic_file.h"
#include "common/path_case.h"
#include "mail/html_text.h"
#include "mail/mime_entity.h"
#include "mail/mime_header.h"

#include <algorithm>
#include <set>

namespace mornbell::mail {
namespace {

// Leaves come in reading order, so the earliest match wins. A text part with a file name is passed
// over, since it counts as an attachment.
const MimeEntity* FirstBodyPart(const std::vector<const MimeEntity*>& leaves,
                                std::string_view type) {
    for (const MimeEntity* e : leaves) {
        if (e->mediaType == type && !e->IsAttachment()) {
            return e;
        }
    }
    return nullptr;
}

void CollectBoundaries(const MimeEntity& e, std::set<std::string>& out) {
    if (!e.boundary.empty()) {
        out.insert(e.boundary);
    }
    for (const MimeEntity& c : e.children) {
        CollectBoundaries(c, out);
    }
}

// "name.ext", "name (1).ext", "name (2).ext", ...
std::string NumberedName(const std::string& name, int n) {
    if (n == 0) {
        return name;
    }
    size_t dot = name.rfind('.');
    std::string suffix = " (" + std::to_string(n) + ")";
    // A dot at the start is no extension: ".profile" becomes ".profile (1)", while "a.tar.gz"
    // becomes "a.tar (1).gz".
    if (dot == std::string::npos || dot == 0) {
        return name + suffix;
    }
    return name.substr(0, dot) + suffix + name.substr(dot);
}

// Tries the plain name and then up to 999 numbered ones. Only a name already taken leads to
// another try; a different failure ends the search at once. An empty path reports that no attempt
// succeeded.
std::string SaveAttachment(const std::string& folder, const std::string& name,
                           std::string_view bytes) {
    std::string safe = SafeFileComponent(name, "attachment");
    for (int n = 0; n < 1000; ++n) {
        std::string path = JoinPath(folder, NumberedName(safe, n));
        bool exists = false;
        if (WriteNewFileAtomically(path, bytes, &exists)) {
            return path;
        }
        if (!exists) {
            return {};
        }
    }
    return {};
}

} // namespace

void ExtractPlainText(std::string& body, std::string_view headers) {
    MimeEntity root = ParseEntity(headers, body);
    std::vector<const MimeEntity*> leaves = Leaves(root);
    if (const MimeEntity* plain = FirstBodyPart(leaves, "text/plain")) {
        // The views in the tree point into body, so the decoded text has to be complete before
        // body is assigned, and the tree must not be read afterwards.
        body = DecodeText(*plain);
        return;
    }
    for (const char* type : {"text/html", "text/enriched"}) {
        if (const MimeEntity* part = FirstBodyPart(leaves, type)) {
            std::string text = DecodeText(*part);
            HtmlToText(text);
            body = std::move(text);
            return;
        }
    }
    body.clear();
}

bool ExtractHtml(std::string& body, std::string_view headers) {
    MimeEntity root = ParseEntity(headers, body);
    // The list of leaves is a temporary, but html points into root, which lives until the function
    // returns.
    if (const MimeEntity* html = FirstBodyPart(Leaves(root), "text/html")) {
        body = DecodeText(*html);
        return true;
    }
    return false;
}

long long FindPartEnd(std::string_view body, size_t start, std::string_view headers) {
    std::set<std::string> boundaries;
    CollectBoundaries(ParseEntity(headers, body), boundaries);
    long long best = -1;
    for (const std::string& b : boundaries) {
        std::string delim = "--" + b;
        for (size_t p = body.find(delim, start); p != std::string_view::npos;
             p = body.find(delim, p + 1)) {
            if (p == 0 || body[p - 1] != '\n') {
                continue;
            }
            // In "ab\r\n--b" p is 4 and at ends up as 2, the start of the line break rather than
            // of the delimiter.
            size_t at = p - 1;
            if (at > 0 && body[at - 1] == '\r') {
                --at;
            }
            if (at >= start && (best < 0 || static_cast<long long>(at) < best)) {
                best = static_cast<long long>(at);
            }
            break;
        }
    }
    return best;
}

std::string GetTransferEncoding(std::string_view body, size_t start) {
    start = std::min(start, body.size());
    // The header block of the part begins behind the nearest delimiter line
    // ("--" at the start of a line) at or before `start`.
    size_t headerStart = 0;
    // Walks back line by line: rfind from p - 1 finds the break before the current line, and p
    // then moves onto that break. In "--b\nX: 1\n\nhi" with start 10 the walk stops at line start
    // 0, and the headers begin at 4. If no line starts with "--", headerStart stays 0.
    for (size_t p = start; p != std::string_view::npos && p > 0;) {
        size_t lf = body.rfind('\n', p - 1);
        size_t lineStart = lf == std::string_view::npos ? 0 : lf + 1;
        if (body.compare(lineStart, 2, "--") == 0 && lineStart <= start) {
            size_t next = body.find('\n', lineStart);
            headerStart = next == std::string_view::npos ? body.size() : next + 1;
            break;
        }
        if (lf == std::string_view::npos) {
            break;
        }
        p = lf;
    }
    MessageParts parts = SplitMessage(body.substr(headerStart), false);
    for (const HeaderField& f : ParseHeaderFields(parts.headers)) {
        if (EqualsNoCase(f.name, "Content-Transfer-Encoding")) {
            return LowerAscii(UnfoldValue(f.rawValue));
        }
    }
    return {};
}

// The vectors of the list are parallel: an attachment adds one element to each, even when nothing
// is saved, so one index serves them all.
AttachmentList ExtractAttachments(const std::string& folder, std::string_view body, bool save,
                                  std::string_view headers, const AttachmentProgress& progress) {
    AttachmentList list;
    MimeEntity root = ParseEntity(headers, body);
    for (const MimeEntity* e : Leaves(root)) {
        if (!e->IsAttachment()) {
            continue;
        }
        list.names.push_back(e->fileName);
        list.types.push_back(e->mediaType);
        list.references.push_back(e->contentId.empty() ? std::string() : "cid:" + e->contentId);
        std::string path;
        size_t size = 0;
        if (save) {
            // Stays empty without a callback. The lambda refers to locals of this loop, so step
            // must not be kept beyond the DecodeBody call.
            DecodeProgress step;
            if (progress) {
                step = [&](int percent) { progress(e->fileName, percent); };
            }
            std::string bytes = DecodeBody(*e, step);
            size = bytes.size();
            // When the write fails, path is empty but size still tells the decoded length.
            path = SaveAttachment(folder, e->fileName, bytes);
        }
        list.savedPaths.push_back(path);
        list.sizes.push_back(size);
    }
    return list;
}

DecodedMessage DecodeMessage(std::string_view raw) {
    DecodedMessage m;
    MimeEntity root = ParseMessage(raw);
    for (const HeaderField& f : ParseHeaderFields(root.headers)) {
        std::string* target = nullptr;
        if (EqualsNoCase(f.name, "From")) {
            target = &m.from;
        } else if (EqualsNoCase(f.name, "To")) {
            target = &m.to;
        } else if (EqualsNoCase(f.name, "Cc")) {
            target = &m.cc;
        } else if (EqualsNoCase(f.name, "Subject")) {
            target = &m.subject;
        } else if (EqualsNoCase(f.name, "Date")) {
            target = &m.date;
        } else if (EqualsNoCase(f.name, "Message-ID")) {
            target = &m.messageId;
        }
        // The first non-empty field of a name wins; a repeated one is ignored.
        if (target != nullptr && target->empty()) {
            *target = UnfoldValue(f.rawValue);
            DecodeEncodedWords(*target);
        }
    }
    std::vector<const MimeEntity*> leaves = Leaves(root);
    const MimeEntity* plain = FirstBodyPart(leaves, "text/plain");
    const MimeEntity* html = FirstBodyPart(leaves, "text/html");
    if (html != nullptr) {
        m.html = DecodeText(*html);
        m.hasHtml = true;
    }
    if (plain != nullptr) {
        m.text = DecodeText(*plain);
    } else if (html != nullptr) {
        // Copied because HtmlToText changes its argument, and m.html has to keep the markup.
        m.text = m.html;
        HtmlToText(m.text);
    } else if (const MimeEntity* rich = FirstBodyPart(leaves, "text/enriched")) {
        m.text = DecodeText(*rich);
        HtmlToText(m.text);
    }
    for (const MimeEntity* e : leaves) {
        if (e->IsAttachment()) {
            m.attachments.push_back({e->fileName, e->mediaType, e->contentId, DecodedBodySize(*e)});
        }
    }
    return m;
}

} // namespace mornbell::mail
