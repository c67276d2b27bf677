/*
 * Prepares a message for the reader window and does the work around it: checking links and
 * resources, building mailto links, totalling records and saving files. PreparePreview empties the
 * preview folder, has the attachments extracted into it and writes the page there. ResolveResource
 * then needs the same folder and the attachment list of that preview to decide what the page may
 * load. Nothing is remembered between calls except what lies in the folders.
 */
#include "mail/mail_reader.h"

#include "common/html_escape.h"

#include "common/language_table.h"
#include "common/path_case.h"
#include "mail/forward_finder.h"
#include "mail/mime_codec.h"
#include "mail/mime_header.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unordered_map>

namespace fs = std::filesystem;

namespace mornbell::mail {

namespace {

constexpr size_t kLinkLimit = 2048; // the limit of addresses handed to the desktop

// Builds a new text instead of replacing in place, which would move the
// rest of the text once for every occurrence.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    // An empty `from` would match at every position without moving `copied` on, and the loop below
    // would never end.
    if (from.empty() || text.find(from) == std::string::npos) {
        return;
    }
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    size_t copied = 0;
    for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, copied)) {
        out.append(text, copied, pos - copied);
        out.append(to);
        copied = pos + from.size();
    }
    out.append(text, copied, std::string::npos);
    text = std::move(out);
}

bool WriteWhole(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes what is still buffered, so a write that fails only at that point also makes
    // the result false.
    out.close();
    return static_cast<bool>(out);
}

bool ContainsAny(const std::string& text, std::initializer_list<const char*> needles) {
    for (const char* n : needles) {
        if (text.find(n) != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool IsPictureName(const std::string& name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
        return false;
    }
    std::string ext = LowerAscii(name.substr(dot + 1));
    return ext == "jpeg" || ext == "jpg" || ext == "gif" || ext == "bmp" || ext == "tif" ||
           ext == "png";
}

// A file directly inside `folder`, not a link: its path, else empty.
std::string InsideFolder(const std::string& path, const std::string& folder) {
    std::error_code ec;
    fs::path base = fs::canonical(folder, ec);
    if (ec) {
        return {};
    }
    // The dots are folded first and only the parent is resolved through links. Resolving the whole
    // path would follow a link in its last part, and the symlink_status test below could no longer
    // notice it.
    fs::path candidate = fs::path(path).lexically_normal();
    fs::path parent = fs::canonical(candidate.parent_path(), ec);
    if (ec || parent != base) {
        return {};
    }
    fs::file_status st = fs::symlink_status(candidate, ec);
    if (ec || !fs::is_regular_file(st)) {
        return {};
    }
    return (parent / candidate.filename()).string();
}

// Opens a new file in `folder` named after `name`, or "stem[n].ext" when
// taken; never replaces or follows anything there.
int CreateFresh(const std::string& folder, const std::string& name, std::string& path) {
    size_t dot = name.rfind('.');
    // A dot at the very start does not begin an extension. "a.tar.gz" is numbered as
    // "a.tar[1].gz", ".profile" as ".profile[1]".
    std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    for (int n = 0; n < 1000; ++n) {
        path = JoinPath(folder, n == 0 ? name : stem + "[" + std::to_string(n) + "]" + ext);
        // O_EXCL makes the test for an existing file and its creation one step, so nothing can
        // slip in between. Mode 0600 keeps the file to its owner while it is being filled.
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Only a taken name is worth another try; an error such as a missing permission ends the
        // search at once.
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

bool WriteAllFd(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // write may take fewer bytes than offered, so the loop drops what was taken and offers the
        // rest. An interrupted call is simply repeated.
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

} // namespace

// Scans the text once and builds the result in `out`, with `copied` marking how far the input has
// been taken over. The return value counts different addresses, so one that occurs twice counts
// once. Without a link the text is left untouched.
int MakeLinks(std::string& text) {
    static constexpr std::string_view kPrefixes[] = {"http://", "https://", "ftp://"};
    // A prefix stops being marked at its first address that is too short;
    // an address marked before is still marked wherever it appears again,
    // under the number it got first.
    bool stopped[std::size(kPrefixes)] = {};
    std::unordered_map<std::string, int> numbers;
    ForwardFinder blank(text, " \r", ForwardFinder::kAnyOf);
    std::string out;
    size_t copied = 0;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c != 'h' && c != 'H' && c != 'f' && c != 'F') {
            ++i;
            continue;
        }
        size_t which = 0;
        while (which < std::size(kPrefixes) &&
               !EqualsNoCase(std::string_view(text).substr(i, kPrefixes[which].size()),
                             kPrefixes[which])) {
            ++which;
        }
        if (which == std::size(kPrefixes)) {
            ++i;
            continue;
        }
        size_t end = blank.From(i);
        // With no blank or carriage return ahead, a later prefix could not end either, so the scan
        // can stop here. The part not yet copied is appended after the loop.
        if (end == std::string::npos) {
            break; // no address after here ends
        }
        std::string address = text.substr(i, end - i);
        auto known = numbers.find(address);
        if (known == numbers.end()) {
            if (stopped[which] || address.size() < 10) {
                stopped[which] = true;
                i += kPrefixes[which].size();
                continue;
            }
            // The size is taken before the insertion, so the first address gets number 0 and the
            // target "_new0".
            known = numbers.emplace(address, static_cast<int>(numbers.size())).first;
        }
        out.append(text, copied, i - copied);
        out += "<A HREF=\"" + address + "\" target=\"_new" + std::to_string(known->second) + "\">" +
               address + "</A>";
        copied = end;
        i = end;
    }
    if (numbers.empty()) {
        return 0;
    }
    out.append(text, copied, std::string::npos);
    text = std::move(out);
    return static_cast<int>(numbers.size());
}

bool EmptyFolder(const std::string& folder) {
    std::error_code ec;
    bool ok = true;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // Looks at the entry itself: a link to a folder is not a folder here and is removed, while
        // real subfolders stay.
        fs::file_status st = it->symlink_status(ec);
        if (ec || fs::is_directory(st)) {
            continue;
        }
        // The next increment resets `ec`, so a failed removal has to be remembered in `ok`. The
        // loop still goes on to the other files.
        if (!fs::remove(it->path(), ec)) {
            ok = false;
        }
    }
    return ok && !ec;
}

ReaderPreview PreparePreview(const std::string& headers, const std::string& body,
                             const ReaderOptions& options, const std::string& previewFolder) {
    ReaderPreview out;
    // Has to come before the extraction, which fills the same folder. It also keeps a reference in
    // this message from loading a file the previous one left behind.
    EmptyFolder(previewFolder);
    out.attachments = ExtractAttachments(previewFolder, body, true, headers);

    std::string text;
    bool forceHtml = false;
    switch (options.view) {
    case kViewPlain:
        text = body;
        ExtractPlainText(text, headers);
        break;
    case kViewRaw:
        text = body;
        break;
    case kViewRawHeaders:
        text = headers + "\r\n\r\n" + body;
        break;
    default: {
        text = body;
        if (ExtractHtml(text, headers)) {
            forceHtml = true;
            // HTML that already has links or sources is left alone, since MakeLinks would also
            // wrap the addresses inside its attributes and break the tags.
            if (options.activateUrls &&
                !ContainsAny(text, {"href=", "HREF=", "src=\"", "SRC=\""})) {
                MakeLinks(text);
            }
        } else {
            ExtractPlainText(text, headers);
            // The order matters. Escaping after MakeLinks would destroy the tags it adds, and
            // putting in the <BR> tags before it would make them part of an address at the end of
            // a line.
            text = EscapeHtml(text);
            if (options.activateUrls) {
                MakeLinks(text);
            }
            // Folding both kinds of line end into one first gives one <BR> per line: "a\r\nb\nc"
            // becomes "a<BR>\r\nb<BR>\r\nc".
            ReplaceAll(text, "\r\n", "\n");
            ReplaceAll(text, "\n", "<BR>\r\n");
            text = "<HTML><HEAD><META charset=\"utf-8\"></HEAD><BODY>" + text;
        }
        if (options.showPictures) {
            text += "\r\n<BR><BR><BR><FONT SIZE=4><CENTER>\r\n";
            for (size_t i = 0; i < out.attachments.Count(); ++i) {
                const std::string& saved = out.attachments.savedPaths[i];
                if (saved.empty() || !IsPictureName(saved)) {
                    continue;
                }
                // Only the file name goes into the page; ResolveResource joins such a relative
                // reference to the preview folder.
                std::string file = EscapeHtml(fs::path(saved).filename().string());
                text += "<HR><IMG SRC=\"" + file + "\"><BR>" +
                        EscapeHtml(out.attachments.names[i]) + "\r\n";
            }
        }
    }
    }
    std::string lower = LowerAscii(text);
    // The raw and plain views stay text even when the body contains tags. Escaped plain text
    // passes the tag test through the <HTML> put in front of it above.
    out.html = options.view == kViewHtml &&
               (forceHtml || ContainsAny(lower, {"<html>", "<br>", "</html>"}));
    std::string path =
        JoinPath(previewFolder, out.html ? "email_preview.html" : "email_preview.txt");
    if (WriteWhole(path, text)) {
        out.path = path;
    }
    out.text = std::move(text);
    return out;
}

bool LinkMayOpen(const std::string& url) {
    if (url.empty() || url.size() > kLinkLimit) {
        return false;
    }
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7F) {
            return false;
        }
    }
    std::string lower = LowerAscii(url);
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0 ||
           lower.rfind("mailto:", 0) == 0;
}

std::string ResolveResource(const std::string& url, const std::string& previewFolder,
                            const AttachmentList& attachments) {
    std::string lower = LowerAscii(url);
    if (lower.rfind("cid:", 0) == 0) {
        // The "cid:" prefix stays in `wanted`, so an entry of `references` must carry it too in
        // order to match. The first match with a saved file decides, even when InsideFolder then
        // rejects its path.
        std::string wanted = DecodePercent(lower);
        for (size_t i = 0; i < attachments.Count(); ++i) {
            if (!attachments.references[i].empty() &&
                LowerAscii(attachments.references[i]) == wanted &&
                !attachments.savedPaths[i].empty()) {
                return InsideFolder(attachments.savedPaths[i], previewFolder);
            }
        }
        return {};
    }
    std::string path;
    if (lower.rfind("file://", 0) == 0) {
        path = DecodePercent(url.substr(7));
        // Cutting 9 characters keeps the slash: "localhost/p/a.png" becomes "/p/a.png".
        if (path.rfind("localhost/", 0) == 0) {
            path = path.substr(9);
        }
        if (path.empty() || path[0] != '/') {
            return {}; // a file on another host
        }
    } else {
        size_t colon = url.find(':');
        size_t slash = url.find('/');
        // A colon before the first slash marks a scheme, so "data:x" is refused while "dir/a:b"
        // goes on to InsideFolder. A leading "//" names a host and is refused too.
        if (url.empty() || url.rfind("//", 0) == 0 ||
            (colon != std::string::npos && (slash == std::string::npos || colon < slash))) {
            return {}; // a web address or another scheme
        }
        // Decoding has to come before the folder check: "%2e%2e/x" turns into "../x" here, and
        // InsideFolder then rejects it because its parent is another folder.
        path = url[0] == '/' ? DecodePercent(url) : JoinPath(previewFolder, DecodePercent(url));
    }
    return InsideFolder(path, previewFolder);
}

std::string AddressOf(const std::string& from) {
    // The last '<' is used, so one inside the display name does no harm. Without a closing '>'
    // after it the whole value is taken, and blanks and quotes are trimmed from both ends in
    // either case.
    size_t open = from.rfind('<');
    size_t close = from.find('>', open == std::string::npos ? 0 : open);
    std::string address = open != std::string::npos && close != std::string::npos
                              ? from.substr(open + 1, close - open - 1)
                              : from;
    size_t first = address.find_first_not_of(" \t\"");
    size_t last = address.find_last_not_of(" \t\"");
    return first == std::string::npos ? std::string() : address.substr(first, last - first + 1);
}

std::string PercentEncode(std::string_view text, bool keepAt) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~' || (keepAt && c == '@')) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The loop variable is unsigned so that bytes from 0x80 on give an index of 8 to 15
            // and not a negative one; the byte 0xC3 becomes "%C3".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

namespace {

std::string QuoteHead(const MessageRecord& r) {
    return "\r\n" + Lang(1336) + "\r\n" + Lang(108) + " " + r.m_strSender + "\r\n" + Lang(990) +
           " " + DecodedHeader(r.m_strHeaders, "To") + "\r\n" + Lang(110) + " " + r.m_strDate +
           "\r\n" + Lang(109) + " " + r.m_strSubject + "\r\n\r\n";
}

} // namespace

std::string QuotedOriginal(const MessageRecord& record) {
    // Works on a copy, because ExtractPlainText rewrites the text it is given.
    std::string text = record.m_strBody;
    ExtractPlainText(text, record.m_strHeaders);
    return QuoteHead(record) + text;
}

std::string ReplyLink(const MessageRecord& record) {
    return "mailto:" + PercentEncode(AddressOf(record.m_strSender), true) +
           "?SUBJECT=Re:" + PercentEncode(record.m_strSubject);
}

std::string ForwardLink(const MessageRecord& record) {
    std::string head = "mailto:?SUBJECT=" + PercentEncode("Fw: " + record.m_strSubject) + "&BODY=";
    std::string link = head + PercentEncode(QuotedOriginal(record));
    // The length is measured after encoding, where one byte can take three characters: 700 encoded
    // bytes make 2100 and already exceed 2048. The message text is then dropped as a whole, not
    // cut, which could split an escape.
    return link.size() <= kLinkLimit ? link : head + PercentEncode(QuoteHead(record));
}

std::string NewMailLink(const std::string& to) {
    return "mailto:" + PercentEncode(AddressOf(to), true);
}

PageStatistics ComputeStatistics(const std::vector<MessageRecord>& records) {
    PageStatistics s;
    for (const MessageRecord& r : records) {
        ++s.total;
        s.unread += r.m_bRead ? 0 : 1;
        s.ignored += r.m_bIgnored ? 1 : 0;
        // Dividing by a double keeps the fraction: 1536 bytes add 1.5, which FormatKilobytes shows
        // as "1.50 kb".
        s.kilobytes += r.m_nSize / 1024.0;
    }
    return s;
}

std::string FormatKilobytes(double kilobytes) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f kb", kilobytes);
    return buffer;
}

bool IsExecutableAttachment(const std::string& name, const std::string& path) {
    static const char* const kExtensions[] = {
        "exe", "com",     "bat",      "cmd", "scr", "pif", "vbs",     "vbe", "js",   "jse",
        "wsf", "wsh",     "msi",      "msp", "hta", "cpl", "jar",     "sh",  "bash", "csh",
        "ksh", "zsh",     "run",      "bin", "py",  "pl",  "rb",      "php", "lnk",  "ps1",
        "reg", "desktop", "appimage", "deb", "rpm", "apk", "command", "elf", "so"};
    // Trailing blanks and dots do not hide an extension.
    std::string trimmed = name.substr(0, name.find_last_not_of(". ") + 1);
    // Only the last extension counts, so "a.txt.exe" is judged as "exe". A name of nothing but
    // dots and blanks has become empty above, because npos + 1 is 0, and the file itself then has
    // to decide.
    size_t dot = trimmed.rfind('.');
    if (dot != std::string::npos) {
        std::string ext = LowerAscii(trimmed.substr(dot + 1));
        for (const char* e : kExtensions) {
            if (ext == e) {
                return true;
            }
        }
    }
    // Without a path the name alone is judged; the tests below need the file.
    if (path.empty()) {
        return false;
    }
    struct stat st {};
    // One execute bit is enough, whether it is for the owner, the group or others.
    if (stat(path.c_str(), &st) == 0 && (st.st_mode & 0111) != 0) {
        return true;
    }
    char head[4] = {};
    std::ifstream in(path, std::ios::binary);
    in.read(head, sizeof head);
    // A file shorter than 4 bytes makes the read fail but still delivers what it has, so the count
    // and not the stream state tells which comparison is possible.
    std::streamsize got = in.gcount();
    return (got >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') ||
           (got >= 2 && head[0] == '#' && head[1] == '!');
}

std::string SaveAttachmentCopy(const std::string& source, const std::string& name,
                               const std::string& targetFolder) {
    std::ifstream in(source, std::ios::binary);
    if (!in || !FolderExists(targetFolder)) {
        return {};
    }
    // The source is read completely before the target is created, so a read error leaves no empty
    // file behind.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return {};
    }
    std::string path;
    int fd = CreateFresh(targetFolder, SafeFileComponent(name, "attachment"), path);
    if (fd < 0) {
        return {};
    }
    bool ok = WriteAllFd(fd, bytes);
    // close stands on the left of && so that the descriptor is released even after a failed write.
    // Its own result counts as well, since some write errors are reported only there.
    ok = close(fd) == 0 && ok;
    if (!ok) {
        unlink(path.c_str());
        return {};
    }
    // Others may read the copy only once it is complete; until here it has the 0600 of
    // CreateFresh.
    chmod(path.c_str(), 0644);
    return path;
}

std::string WriteMessageFile(const std::string& folder, const std::string& headers,
                             const std::string& body) {
    std::string pattern = JoinPath(folder, "message-XXXXXX.eml");
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // The 4 is the length of ".eml", which stays in place after the six X. mkstemps writes the
    // chosen name into the buffer, hence the writable copy with its own terminating zero.
    int fd = mkstemps(name.data(), 4);
    if (fd < 0) {
        return {};
    }
    std::string path(name.data());
    bool ok = WriteAllFd(fd, headers + "\r\n\r\n" + body);
    ok = close(fd) == 0 && ok;
    if (!ok) {
        unlink(path.c_str());
        return {};
    }
    return path;
}

} // namespace mornbell::mail
