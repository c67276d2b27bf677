/*
 * Builds one-line text keys that name messages and keeps ordered, duplicate-free logs of them in
 * step with files on disk. A key takes the best name a message offers and starts with a hashed
 * mailbox tag, so one file can serve many mailboxes. Each log holds its lines twice, in a vector
 * for order and in a set for lookups, and both must change together. Changes first compare the
 * file's time and size with what was read, then rewrite the whole file. Nothing here locks, so
 * callers must serialise access.
 */
#include "mail/message_log.h"

#include "common/atomic_file.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

namespace mornbell::mail {

namespace {

// Tags and digests made from this hash are stored in the log files, so changing a constant or the
// order of the two steps would leave every stored line unmatched.
uint64_t Fnv1a(std::string_view text) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string Hex(uint64_t v) {
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(v));
    return buffer;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string WithoutLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '\r' && c != '\n') {
            out.push_back(c);
        }
    }
    return out;
}

// The "message-id:" line of a lower-cased header block, with its folds.
std::string MessageIdLine(const std::string& headers) {
    // Lowering keeps the length. The id itself is lowered too, so ids that differ only in case
    // give one key.
    std::string lower = Lower(headers);
    size_t at = 0;
    while ((at = lower.find("message-id:", at)) != std::string::npos) {
        // Only a match at the start of a line counts; the one inside "x-message-id:" is passed
        // over and the search goes on behind it.
        if (at == 0 || lower[at - 1] == '\n') {
            break;
        }
        at += 11;
    }
    if (at == std::string::npos) {
        return {};
    }
    size_t end = at;
    for (;;) {
        // A following line that starts with a blank or tab belongs to this header:
        // "message-id:\r\n <a@b>\r\n" yields "message-id: <a@b>" once the breaks are taken out.
        size_t nl = lower.find('\n', end);
        if (nl == std::string::npos) {
            end = lower.size();
            break;
        }
        end = nl + 1;
        if (end >= lower.size() || (lower[end] != ' ' && lower[end] != '\t')) {
            break;
        }
    }
    return WithoutLineBreaks(std::string_view(lower).substr(at, end - at));
}

} // namespace

std::string MailboxTag(const std::string& mailbox) {
    return Hex(Fnv1a(mailbox));
}

std::string MessageBaseKey(const std::string& uid, const std::string& headers,
                           const std::string& senderRaw, const std::string& date,
                           const std::string& subjectRaw) {
    if (!uid.empty()) {
        // A break inside the id would split the key into two log lines, and neither would match it
        // again.
        return "U:" + WithoutLineBreaks(uid);
    }
    std::string key = MessageIdLine(headers);
    std::string_view value = key;
    if (value.size() > 11) {
        value.remove_prefix(11);
    } else {
        value = {};
    }
    // A header with nothing but blanks counts as missing; otherwise all such messages would share
    // one key.
    if (value.find_first_not_of(" \t") == std::string_view::npos) {
        key = WithoutLineBreaks(senderRaw + date + subjectRaw);
    }
    if (key.empty()) {
        // Nothing names the message: its header block does.
        key = Hex(Fnv1a(headers));
        key.insert(key.begin(), '#');
    }
    return "M:" + key;
}

std::string MessageLogKey(const std::string& mailbox, const std::string& uid,
                          const std::string& headers, const std::string& senderRaw,
                          const std::string& date, const std::string& subjectRaw, int occurrence) {
    std::string key =
        MailboxTag(mailbox) + " " + MessageBaseKey(uid, headers, senderRaw, date, subjectRaw);
    if (occurrence > 1) {
        key += " #" + std::to_string(occurrence);
    }
    return key;
}

void MessageLogFile::SetPath(const std::string& path) {
    if (path != path_) {
        path_ = path;
        // The old lines stay in memory until the next lookup or change, which then reads the new
        // file.
        loaded_ = false;
    }
}

void MessageLogFile::Refresh() {
    struct stat st {};
    long long stamp = -1;
    long long size = -1;
    if (!path_.empty() && stat(path_.c_str(), &st) == 0) {
        stamp = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000ll + st.st_mtim.tv_nsec;
        size = st.st_size;
    }
    // A missing file has -1 for both values, so a file deleted after it was read differs from what
    // was remembered and the log starts again empty.
    if (loaded_ && stamp == stamp_ && size == size_) {
        return;
    }
    lines_.clear();
    set_.clear();
    std::string text;
    if (stamp >= 0 && ReadWholeFile(path_, text, size_t{1} << 30)) {
        size_t pos = 0;
        while (pos < text.size()) {
            size_t nl = text.find('\n', pos);
            size_t end = nl == std::string::npos ? text.size() : nl;
            std::string line = text.substr(pos, end - pos);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            // The set decides whether a line is new, which keeps both containers equal when an
            // edited file repeats a line; the first, newest one stays.
            if (!line.empty() && set_.insert(line).second) {
                lines_.push_back(std::move(line));
            }
            pos = end + 1;
        }
    } else if (stamp < 0 && !path_.empty()) {
        // Created empty when missing.
        WriteFileAtomically(path_, "");
        if (stat(path_.c_str(), &st) == 0) {
            stamp = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000ll + st.st_mtim.tv_nsec;
            size = st.st_size;
        }
    }
    stamp_ = stamp;
    size_ = size;
    loaded_ = true;
}

bool MessageLogFile::Save() {
    std::string text;
    size_t total = 0;
    for (const std::string& l : lines_) {
        total += l.size() + 2;
    }
    text.reserve(total);
    for (const std::string& l : lines_) {
        text += l;
        text += "\r\n";
    }
    bool ok = WriteFileAtomically(path_, text);
    struct stat st {};
    if (ok && stat(path_.c_str(), &st) == 0) {
        // Remembers its own write so that it is not taken for an outside edit. After a failure the
        // next Refresh goes back to the file, dropping changes held only in memory.
        stamp_ = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000ll + st.st_mtim.tv_nsec;
        size_ = st.st_size;
    } else {
        loaded_ = false;
    }
    return ok;
}

bool MessageLogFile::Contains(const std::string& key) {
    Refresh();
    return !key.empty() && set_.count(key) != 0;
}

bool MessageLogFile::ContainsAsLoaded(const std::string& key) {
    if (!loaded_) {
        Refresh();
    }
    return !key.empty() && set_.count(key) != 0;
}

bool MessageLogFile::Add(const std::vector<std::string>& keys) {
    Refresh();
    std::vector<std::string> fresh;
    for (const std::string& k : keys) {
        // Inserting also catches repeats within `keys`. With A, B in the log, adding C, A, D gives
        // C, D, A, B.
        if (!k.empty() && set_.insert(k).second) {
            fresh.push_back(k);
        }
    }
    if (fresh.empty()) {
        return true;
    }
    // Newest first.
    fresh.insert(fresh.end(), std::make_move_iterator(lines_.begin()),
                 std::make_move_iterator(lines_.end()));
    lines_ = std::move(fresh);
    return Save();
}

bool MessageLogFile::Remove(const std::string& key) {
    Refresh();
    if (set_.erase(key) == 0) {
        return true;
    }
    std::erase(lines_, key);
    return Save();
}

bool MessageLogFile::Prune(const std::string& prefix, const std::unordered_set<std::string>& keep) {
    Refresh();
    size_t before = lines_.size();
    std::erase_if(lines_, [&](const std::string& l) {
        // A line shorter than the prefix compares unequal and stays. The set entry goes in the
        // same step, or Contains would still find a dropped line.
        bool drop = l.compare(0, prefix.size(), prefix) == 0 && keep.count(l) == 0;
        if (drop) {
            set_.erase(l);
        }
        return drop;
    });
    return lines_.size() == before || Save();
}

std::vector<std::string> MessageLogFile::WithPrefix(const std::string& prefix) {
    Refresh();
    std::vector<std::string> out;
    for (const std::string& l : lines_) {
        if (l.compare(0, prefix.size(), prefix) == 0) {
            out.push_back(l);
        }
    }
    return out;
}

size_t MessageLogFile::Size() {
    Refresh();
    return lines_.size();
}

} // namespace mornbell::mail
