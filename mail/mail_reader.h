#pragma once

#include "common/html_escape.h"
#include "mail/message_record.h"
#include "mail/mime_extract.h"

#include <string>
#include <string_view>
#include <vector>

namespace mornbell::mail {

// The reader's views (Email_reader_view_type).
enum ReaderView { kViewPlain = 1, kViewHtml = 2, kViewRaw = 3, kViewRawHeaders = 4 };

// Makes the http://, https:// and ftp:// addresses of a text into links; an
// address runs to the next blank (or an earlier carriage return) and is at
// least 10 characters long. Returns the number of links made.
int MakeLinks(std::string& text);

struct ReaderOptions {
    int view = kViewHtml;
    bool activateUrls = true; // Dont_ACTIVATE_URLs clear
    bool showPictures = false;
};

struct ReaderPreview {
    std::string text;
    bool html = false;
    std::string path; // the preview file; empty when it could not be written
    AttachmentList attachments;
};

// Empties the preview folder, saves the message's attachments there and
// writes the view's text as email_preview.html or email_preview.txt. HTML
// keeps its content references ("cid:") as they are; plain text is escaped
// before it becomes HTML, so markup in a text message never runs as such.
ReaderPreview PreparePreview(const std::string& headers, const std::string& body,
                             const ReaderOptions& options, const std::string& previewFolder);

// Removes the files directly in a folder (links themselves, never what they
// point to) and keeps the folder.
bool EmptyFolder(const std::string& folder);

// The only addresses a link in a message may open, once the user agrees:
// http, https and mailto, without control characters or blanks.
bool LinkMayOpen(const std::string& url);

// The local file a resource reference of the shown message may load: a
// "cid:" part of the message, or a file directly inside the preview folder.
// Empty for everything else (web addresses above all).
std::string ResolveResource(const std::string& url, const std::string& previewFolder,
                            const AttachmentList& attachments);

// The bare address of a From value ("Name <a@b>" gives "a@b").
std::string AddressOf(const std::string& from);

// Percent-encodes everything but unreserved characters (and '@' with
// `keepAt`), so a text cannot add fields to a link.
std::string PercentEncode(std::string_view text, bool keepAt = false);

// The quoted original of a reply or forward: the separator line, From, To,
// date, subject and the plain text.
std::string QuotedOriginal(const MessageRecord& record);

// The mail links that start the system's mail program.
std::string ReplyLink(const MessageRecord& record);
// The quoted original is in the body when the link stays within the
// length limit of addresses; otherwise the body holds its header lines only.
std::string ForwardLink(const MessageRecord& record);
std::string NewMailLink(const std::string& to);

// The page statistics of a set of records.
struct PageStatistics {
    int total = 0;
    int unread = 0;
    int ignored = 0;
    double kilobytes = 0;
};
PageStatistics ComputeStatistics(const std::vector<MessageRecord>& records);
std::string FormatKilobytes(double kilobytes); // "%.2f kb"

// True for a file that would run as a program: by its extension, or by its
// first bytes (an ELF image or a "#!" script) or its execute bits.
bool IsExecutableAttachment(const std::string& name, const std::string& path);

// Copies a saved attachment into a folder under its name made into one
// component; a file already there is never replaced (a numbered name is
// chosen). Returns the written path, empty on failure.
std::string SaveAttachmentCopy(const std::string& source, const std::string& name,
                               const std::string& targetFolder);

// Writes a whole message for the system's mail program under a fresh name
// in `folder` (never a fixed one). Returns the path, empty on failure.
std::string WriteMessageFile(const std::string& folder, const std::string& headers,
                             const std::string& body);

} // namespace mornbell::mail
