#pragma once

#include <string>
#include <unordered_set>
#include <vector>

namespace mornbell::mail {

enum class MessageLogKind { Notified, Read };

inline constexpr const char* kNotifiedLogName = "__notified_messages.log";
inline constexpr const char* kReadLogName = "__read_messages.log";
// The UIDLs each mailbox held at its last complete check. A message whose
// UIDL is here is old even when the notified log was lost.
inline constexpr const char* kSeenUidLogName = "__seen_uids.log";

// A short, stable tag of a mailbox identity, used in the log lines.
std::string MailboxTag(const std::string& mailbox);

// The log key of a message: the mailbox's tag, then "U:" and the UIDL when
// the server offers one, else "M:" and the lower-cased Message-ID header
// line, or the raw sender, date and subject when there is none, or a digest
// of the header block when those are empty too. `occurrence` tells apart
// messages of one mailbox that share such a key (1 = first, no suffix).
std::string MessageLogKey(const std::string& mailbox, const std::string& uid,
                          const std::string& headers, const std::string& senderRaw,
                          const std::string& date, const std::string& subjectRaw, int occurrence);
// The part of the key before the mailbox is named ("M:..."); lets a caller
// count occurrences of one key in a listing.
std::string MessageBaseKey(const std::string& uid, const std::string& headers,
                           const std::string& senderRaw, const std::string& date,
                           const std::string& subjectRaw);

// A log of keys, one a line, newest first, read from and written to a file
// below HTML_files. Lines are compared whole. It is read again when the
// file changed behind its back (deleted, edited) and written atomically.
class MessageLogFile {
public:
    void SetPath(const std::string& path);
    const std::string& Path() const { return path_; }

    bool Contains(const std::string& key);
    // As Contains, but trusts what was read last and looks at the file only
    // when nothing was read yet: for a check, which calls Refresh once at
    // its start and then asks about every message. Writes still look first.
    bool ContainsAsLoaded(const std::string& key);
    // Reads the file again when it changed since it was read.
    void Refresh();
    // Adds keys that are not there yet, in front; one write.
    bool Add(const std::vector<std::string>& keys);
    bool Remove(const std::string& key);
    // Removes lines that start with `prefix` and are not in `keep`.
    bool Prune(const std::string& prefix, const std::unordered_set<std::string>& keep);
    // The lines that start with `prefix`.
    std::vector<std::string> WithPrefix(const std::string& prefix);
    size_t Size();

private:
    bool Save();

    std::string path_;
    std::vector<std::string> lines_; // newest first
    std::unordered_set<std::string> set_;
    bool loaded_ = false;
    long long stamp_ = -1; // modification time and size of what was read
    long long size_ = -1;
};

} // namespace mornbell::mail
