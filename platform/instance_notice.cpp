/*
 * Packs balloon and compose requests into single lines of text for the running copy, and unpacks
 * them again. A line is a prefix naming its kind, then fields separated by tabs; escaping keeps
 * tabs and line breaks inside a field from being taken for separators. The encoders hold the
 * limits, and return an empty string with a reason in error when a notice breaks one. The decoders
 * parse into a local notice and encode it again, so both directions enforce the same rules, and
 * the caller's notice changes only on success.
 */
#include "platform/instance_notice.h"

namespace mornbell::platform {
namespace {

constexpr const char* kPrefix = "balloon ";
constexpr const char* kComposePrefix = "compose ";
// The longest request line the running copy reads (instance_request.h).
constexpr size_t kLineLimit = 8192;

// The backslash itself must be doubled, or a typed backslash followed by "n" would come back as a
// line break.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool Unescape(const std::string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash at the very end has nothing to escape, so the field is refused.
        if (++i == text.size()) {
            return false;
        }
        switch (text[i]) {
        case '\\':
            out += '\\';
            break;
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        default:
            return false;
        }
    }
    return true;
}

} // namespace

bool HasControl(const std::string& text, bool allowLineBreaks) {
    // Read as unsigned, because with a signed char the bytes of non-ASCII UTF-8 would be negative
    // and pass for control characters.
    for (unsigned char c : text) {
        if ((c < 0x20 && !(allowLineBreaks && (c == '\n' || c == '\t'))) || c == 0x7f) {
            return true;
        }
    }
    return false;
}

std::string EncodeBalloonNotice(const BalloonNotice& n, std::string& error) {
    // The limits count bytes before escaping, so the line itself can be longer than their sum.
    if (n.title.size() > kNoticeTitleLimit) {
        error = "title longer than " + std::to_string(kNoticeTitleLimit) + " bytes";
    } else if (n.text.empty() || n.text.size() > kNoticeTextLimit) {
        error = "text empty or longer than " + std::to_string(kNoticeTextLimit) + " bytes";
    } else if (n.durationMs < 1 || n.durationMs > kNoticeDurationLimit) {
        error = "duration outside 1.." + std::to_string(kNoticeDurationLimit) + " ms";
    } else if (HasControl(n.title, false) || HasControl(n.text, true)) {
        error = "control characters in the title or the text";
    } else {
        // The prefix makes every good result non-empty, which lets callers take an empty string as
        // failure.
        return kPrefix + std::to_string(n.durationMs) + "\t" + Escape(n.title) + "\t" +
               Escape(n.text);
    }
    return "";
}

bool DecodeBalloonNotice(const std::string& line, BalloonNotice& notice) {
    std::string prefix = kPrefix;
    if (line.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    size_t tab1 = line.find('\t', prefix.size());
    size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos) {
        return false;
    }
    // In "balloon 5000\tHi\tText" the prefix takes 8 bytes and the first tab is at 12, so this is
    // the 4 bytes "5000".
    std::string ms = line.substr(prefix.size(), tab1 - prefix.size());
    // Digits only, and at most five of them, so std::stoul can neither throw nor overflow; it
    // would also accept a sign or leading spaces.
    if (ms.empty() || ms.size() > 5 || ms.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    BalloonNotice n;
    n.durationMs = static_cast<uint32_t>(std::stoul(ms));
    if (!Unescape(line.substr(tab1 + 1, tab2 - tab1 - 1), n.title) ||
        !Unescape(line.substr(tab2 + 1), n.text)) {
        return false;
    }
    std::string error;
    // Encoding again applies the length, duration and control character checks to what was
    // received.
    if (EncodeBalloonNotice(n, error).empty()) {
        return false;
    }
    notice = std::move(n);
    return true;
}

std::string EncodeComposeNotice(const ComposeNotice& n, std::string& error) {
    if (n.attachments.size() > kComposeAttachmentLimit) {
        error = "more than " + std::to_string(kComposeAttachmentLimit) + " attachments";
        return "";
    }
    if (HasControl(n.to, false) || HasControl(n.cc, false) || HasControl(n.subject, false)) {
        error = "control characters in the recipient, Cc or subject";
        return "";
    }
    // The body is not checked for control characters as the other fields are; its line breaks and
    // tabs travel escaped.
    std::string line = kComposePrefix + Escape(n.to) + "\t" + Escape(n.cc) + "\t" +
                       Escape(n.subject) + "\t" + Escape(n.body);
    for (const std::string& path : n.attachments) {
        // A relative path would depend on the working folder of whichever process opens it.
        if (path.empty() || path[0] != '/' || HasControl(path, false)) {
            error = "an attachment that is not an absolute path: " + path;
            return "";
        }
        line += "\t" + Escape(path);
    }
    // Measured after escaping, where each tab, line break or backslash in a field counts as two
    // bytes.
    if (line.size() > kLineLimit) {
        error = "the message is longer than the running copy takes (" + std::to_string(kLineLimit) +
                " bytes with its fields)";
        return "";
    }
    return line;
}

bool DecodeComposeNotice(const std::string& line, ComposeNotice& notice) {
    std::string prefix = kComposePrefix;
    if (line.compare(0, prefix.size(), prefix) != 0 || line.size() > kLineLimit) {
        return false;
    }
    std::vector<std::string> fields;
    size_t start = prefix.size();
    for (;;) {
        size_t tab = line.find('\t', start);
        std::string field;
        // Unescaping comes after the split, so an escaped tab stays inside its field. Without a
        // further tab, npos takes the rest of the line.
        if (!Unescape(line.substr(start, tab == std::string::npos ? tab : tab - start), field)) {
            return false;
        }
        fields.push_back(std::move(field));
        if (tab == std::string::npos) {
            break;
        }
        start = tab + 1;
    }
    // Four fields are always present, even when empty: "compose " followed by three tabs is valid,
    // and each further field is an attachment.
    if (fields.size() < 4 || fields.size() > 4 + kComposeAttachmentLimit) {
        return false;
    }
    ComposeNotice n;
    n.to = fields[0];
    n.cc = fields[1];
    n.subject = fields[2];
    n.body = fields[3];
    n.attachments.assign(fields.begin() + 4, fields.end());
    std::string error;
    if (EncodeComposeNotice(n, error).empty()) {
        return false;
    }
    notice = std::move(n);
    return true;
}

} // namespace mornbell::platform
