/*
 * Holds the message list of each mailbox in memory under one mutex, next to three log files for
 * notified, read and seen messages. In a check, BeginCheck empties the list and refreshes the
 * logs, Append adds records with marks taken from them, MarkNotified picks out the new mail, and
 * CompleteCheck prunes log lines of messages no longer listed. Restore puts the former list back
 * instead. Outside callers name a record by mailbox and serial, and observers have a mutex of
 * their own.
 */
#include "mail/message_lists.h"

#include "common/path_case.h"
#include "mail/mail_account.h"

#include <sys/stat.h>

#include <algorithm>
#include <unordered_set>

namespace mornbell::mail {

namespace {

// Changes ASCII letters only, whatever the locale, so an identity built from the text does not
// vary between systems.
std::string LowerText(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// The pointer leads into the vector, so the caller must hold mutex_ and drop the pointer before
// the lock ends or the list changes.
MessageRecord* FindIn(std::map<std::string, std::vector<MessageRecord>>& lists,
                      const MessageRef& ref) {
    auto it = lists.find(ref.mailbox);
    if (it == lists.end()) {
        return nullptr;
    }
    for (MessageRecord& r : it->second) {
        if (r.m_nSerial == ref.serial) {
            return &r;
        }
    }
    return nullptr;
}

} // namespace

// Host "HOST", port 110 and login "User" give "host:110", a line break and "User"; the login keeps
// its case. This string is the key of lists_ and the mailbox in each MessageRef, so changing its
// form would part stored marks from their mailboxes.
std::string MailboxIdentity(const MailAccount& account) {
    std::string identity = LowerText(account.m_strPop3Server) + ":" +
                           std::to_string(account.m_nPort) + "\n" + account.m_strLogin;
    if (account.m_nProtocol == MailProtocol::Imap) {
        // Each folder of one IMAP login is a mailbox of its own; INBOX is
        // named without regard to case. A POP3 identity stays as it was
        // stored: the logs' tags are made from it.
        const std::string& folder = account.m_strImapFolder;
        identity += "\n" + (LowerText(folder) == "inbox" ? std::string("INBOX") : folder);
    }
    return identity;
}

void MessageLists::SetDataFolder(const std::string& dataFolder) {
    std::lock_guard lock(mutex_);
    dataFolder_ = dataFolder;
    std::string html = ResolveName(dataFolder, "HTML_files");
    // The result is ignored, since the call also fails in the ordinary case that the folder
    // exists.
    mkdir(html.c_str(), 0700);
    notified_.SetPath(ResolveName(html, kNotifiedLogName));
    read_.SetPath(ResolveName(html, kReadLogName));
    seen_.SetPath(ResolveName(html, kSeenUidLogName));
}

std::string MessageLists::DataFolder() const {
    std::lock_guard lock(mutex_);
    return dataFolder_;
}

MessageListSnapshot MessageLists::Snapshot(const std::string& mailbox) const {
    std::lock_guard lock(mutex_);
    MessageListSnapshot s;
    s.mailbox = mailbox;
    auto it = lists_.find(mailbox);
    if (it != lists_.end()) {
        s.records = it->second;
    }
    return s;
}

// Takes no lock itself; Snapshot locks once the identity is known.
MessageListSnapshot MessageLists::SnapshotOfAccount(int n) const {
    MailAccount account;
    if (!ProcessMailAccounts().Get(n, account)) {
        return {};
    }
    return Snapshot(MailboxIdentity(account));
}

bool MessageLists::Find(const MessageRef& ref, MessageRecord& out) const {
    std::lock_guard lock(mutex_);
    // Casts const away only to share FindIn; the record is copied and nothing is changed.
    auto* self = const_cast<MessageLists*>(this);
    MessageRecord* r = FindIn(self->lists_, ref);
    if (r == nullptr) {
        return false;
    }
    out = *r;
    return true;
}

namespace {

// A record counts as either read or unread, while ignored overlaps both. Ten records with three
// read, two of them ignored, give total 10, read 3, unread 7 and ignored 2.
void Count(const std::vector<MessageRecord>& list, MailTotals& t) {
    for (const MessageRecord& r : list) {
        ++t.total;
        t.read += r.m_bRead ? 1 : 0;
        t.ignored += r.m_bIgnored ? 1 : 0;
        t.unread += r.m_bRead ? 0 : 1;
    }
}

} // namespace

MailTotals MessageLists::Totals() const {
    std::lock_guard lock(mutex_);
    MailTotals t;
    for (const auto& [mailbox, list] : lists_) {
        Count(list, t);
    }
    return t;
}

MailTotals MessageLists::TotalsOf(const std::string& mailbox) const {
    std::lock_guard lock(mutex_);
    MailTotals t;
    auto it = lists_.find(mailbox);
    if (it != lists_.end()) {
        Count(it->second, t);
    }
    return t;
}

// Replaces the headers as well, and gives both body fields the same text.
bool MessageLists::SetBody(const MessageRef& ref, const std::string& headers,
                           const std::string& body) {
    std::lock_guard lock(mutex_);
    MessageRecord* r = FindIn(lists_, ref);
    if (r == nullptr) {
        return false;
    }
    r->m_strHeaders = headers;
    r->m_strBody = body;
    r->m_strReaderBody = body;
    return true;
}

// Touches the list only; the message's log lines stay until CompleteCheck prunes them.
bool MessageLists::Remove(const MessageRef& ref) {
    std::lock_guard lock(mutex_);
    auto it = lists_.find(ref.mailbox);
    if (it == lists_.end()) {
        return false;
    }
    size_t before = it->second.size();
    std::erase_if(it->second, [&](const MessageRecord& r) { return r.m_nSerial == ref.serial; });
    return it->second.size() != before;
}

MessageLogFile& MessageLists::LogOf(MessageLogKind kind) {
    return kind == MessageLogKind::Notified ? notified_ : read_;
}

// The mark in the list is set before the log is written and stands even if the log call returns
// false. False can thus mean a missing record or a log that was not changed.
bool MessageLists::SetRead(const MessageRef& ref, bool read) {
    std::lock_guard lock(mutex_);
    MessageRecord* r = FindIn(lists_, ref);
    if (r == nullptr) {
        return false;
    }
    r->m_bRead = read;
    return read ? read_.Add({r->m_strLogKey}) : read_.Remove(r->m_strLogKey);
}

// Mode 0 asks, 1 adds and 2 removes the record's key; any other mode gives 0. The marks of the
// record in the list are not changed.
int MessageLists::MessageLog(const MessageRecord& record, int mode, MessageLogKind log) {
    std::lock_guard lock(mutex_);
    MessageLogFile& file = LogOf(log);
    switch (mode) {
    case 0:
        return file.Contains(record.m_strLogKey) ? 1 : 0;
    case 1:
        return file.Add({record.m_strLogKey}) ? 1 : 0;
    case 2:
        return file.Remove(record.m_strLogKey) ? 1 : 0;
    default:
        return 0;
    }
}

std::vector<MessageRecord> MessageLists::BeginCheck(const std::string& mailbox) {
    std::lock_guard lock(mutex_);
    std::vector<MessageRecord> previous = std::move(lists_[mailbox]);
    // A moved-from vector has no guaranteed contents, so it is emptied explicitly.
    lists_[mailbox].clear();
    // The logs are looked at once here, not once for every message appended.
    notified_.Refresh();
    read_.Refresh();
    seen_.Refresh();
    return previous;
}

// Overwrites whatever was appended since BeginCheck, so a check that broke off does not leave a
// partial list.
void MessageLists::Restore(const std::string& mailbox, std::vector<MessageRecord> previous) {
    std::lock_guard lock(mutex_);
    lists_[mailbox] = std::move(previous);
}

// With the line "T 7.12" in the log, epoch 7 looks for "T 7." and gives false, while epoch 8 gives
// true. The final dot keeps 7 from matching 71. A mailbox without lines has nothing to compare and
// gives false. Ask only with a non-empty epoch.
bool MessageLists::UidEpochChanged(const std::string& mailbox, const std::string& epoch) {
    std::lock_guard lock(mutex_);
    const std::string prefix = MailboxTag(mailbox) + " ";
    std::vector<std::string> lines = seen_.WithPrefix(prefix);
    const std::string current = prefix + epoch + ".";
    return !lines.empty() && std::none_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.compare(0, current.size(), current) == 0;
    });
}

// Ignored messages enter as read and notified, so they are never reported as new. For the others
// the marks come from the logs as last loaded, which is why BeginCheck has to run first.
void MessageLists::Append(const std::string& mailbox, MessageRecord record, bool knownOld) {
    std::lock_guard lock(mutex_);
    record.m_strMailbox = mailbox;
    if (record.m_bIgnored) {
        record.m_bRead = true;
        record.m_bNotified = true;
    } else {
        record.m_bRead = read_.ContainsAsLoaded(record.m_strLogKey);
        record.m_bNotified = knownOld || notified_.ContainsAsLoaded(record.m_strLogKey);
        // A UIDL the mailbox held at its last complete check is old mail,
        // also when the notified log was lost.
        if (!record.m_bNotified && !record.m_strUid.empty() &&
            seen_.ContainsAsLoaded(MailboxTag(mailbox) + " " + record.m_strUid)) {
            record.m_bNotified = true;
        }
    }
    lists_[mailbox].push_back(std::move(record));
}

// The visitor runs with mutex_ held, so it should be quick and not call back into the lists.
void MessageLists::Visit(const std::string& mailbox,
                         const std::function<void(const MessageRecord&)>& visit) const {
    std::lock_guard lock(mutex_);
    auto it = lists_.find(mailbox);
    if (it == lists_.end()) {
        return;
    }
    for (const MessageRecord& r : it->second) {
        visit(r);
    }
}

// Returns the number of messages not notified before; a second call finds none. One ignored, two
// old and three new messages send five keys to the log and return 3.
int MessageLists::MarkNotified(const std::string& mailbox,
                               std::vector<MessageRecord>* freshCopies) {
    std::lock_guard lock(mutex_);
    auto it = lists_.find(mailbox);
    if (it == lists_.end()) {
        return 0;
    }
    std::vector<std::string> keys;
    int fresh = 0;
    for (MessageRecord& r : it->second) {
        if (r.m_bIgnored || r.m_bNotified) {
            // Old mail that was known by its UIDL only gets its line back.
            if (!r.m_bIgnored) {
                keys.push_back(r.m_strLogKey);
            }
            continue;
        }
        if (freshCopies != nullptr) {
            // Copied before the mark is set, so the copies still show m_bNotified as false.
            freshCopies->push_back(r);
        }
        r.m_bNotified = true;
        keys.push_back(r.m_strLogKey);
        ++fresh;
    }
    notified_.Add(keys);
    return fresh;
}

// Call it only when the list is complete: a message missing from it counts as gone from the
// mailbox, and its marks would be lost.
void MessageLists::CompleteCheck(const std::string& mailbox) {
    std::lock_guard lock(mutex_);
    std::string prefix = MailboxTag(mailbox) + " ";
    std::unordered_set<std::string> keys;
    std::unordered_set<std::string> uids;
    std::vector<std::string> uidLines;
    auto it = lists_.find(mailbox);
    if (it != lists_.end()) {
        for (const MessageRecord& r : it->second) {
            keys.insert(r.m_strLogKey);
            if (!r.m_strUid.empty()) {
                // The line holds the tag, a space and the id, the same form that Append and
                // UidEpochChanged look for.
                uidLines.push_back(prefix + r.m_strUid);
                uids.insert(uidLines.back());
            }
        }
    }
    notified_.Prune(prefix, keys);
    read_.Prune(prefix, keys);
    seen_.Prune(prefix, uids);
    seen_.Add(uidLines);
}

// Works on the seen log alone; the lists and the other two logs stay.
void MessageLists::ForgetSeen() {
    std::lock_guard lock(mutex_);
    seen_.Prune("", {});
}

// Drops the lists of mailboxes not named, without touching their log lines.
void MessageLists::Retain(const std::vector<std::string>& mailboxes) {
    std::lock_guard lock(mutex_);
    std::erase_if(lists_, [&](const auto& entry) {
        return std::find(mailboxes.begin(), mailboxes.end(), entry.first) == mailboxes.end();
    });
}

// The counter is not reset by Clear or a new check, so an old MessageRef cannot hit a later record
// by chance.
uint64_t MessageLists::NextSerial() {
    std::lock_guard lock(mutex_);
    return ++serial_;
}

// Only the pointer is kept, so an observer must unsubscribe before it is destroyed.
void MessageLists::Subscribe(MailEventObserver* observer) {
    std::lock_guard lock(observersMutex_);
    observers_.push_back(observer);
}

// Waits for a Notify in progress on another thread, so the observer is not called once this has
// returned.
void MessageLists::Unsubscribe(MailEventObserver* observer) {
    std::lock_guard lock(observersMutex_);
    std::erase(observers_, observer);
}

// Observers run with observersMutex_ held and must not subscribe or unsubscribe from OnMailEvent,
// which would alter the vector being walked. The lists remain open to them, as mutex_ is not taken
// here.
void MessageLists::Notify(int code, int parameter) {
    std::lock_guard lock(observersMutex_);
    for (MailEventObserver* o : observers_) {
        o->OnMailEvent(code, parameter);
    }
}

void MessageLists::Clear() {
    std::lock_guard lock(mutex_);
    lists_.clear();
}

MessageLists& ProcessMessageLists() {
    static MessageLists lists;
    return lists;
}

} // namespace mornbell::mail
