#pragma once

#include "mail/message_log.h"
#include "mail/message_record.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace mornbell::mail {

struct MailAccount;

// Codes of the notifications the check cycle sends to the mail page.
enum MailEventCode : int {
    kMailEventAnnounced = 99,    // new mail was announced (parameter 0)
    kMailEventListChanged = 100, // the list of account N changed
    kMailEventStatus = 200,      // the status text changed
    kMailEventCheck = 201,       // a check of account N started or ended
    kMailEventProgress = 202,    // percentage, -1 hides the display
};

// Receives the notifications on the thread that caused them (mostly the
// check thread): a page posts them on to its UI thread through UiBridge and
// never touches a widget here.
class MailEventObserver {
public:
    virtual ~MailEventObserver() = default;
    virtual void OnMailEvent(int code, int parameter) = 0;
};

// The mailbox an account talks to: server, port and login, and for IMAP
// the folder. Accounts are renumbered when one is deleted; this stays the
// same.
std::string MailboxIdentity(const MailAccount& account);

// One account's messages at one moment.
struct MessageListSnapshot {
    std::string mailbox;
    std::vector<MessageRecord> records; // in server order
};

struct MailTotals {
    int total = 0;
    int read = 0;
    int ignored = 0;
    int unread = 0;
};

// The message lists of every mailbox and the two message logs, under one
// lock. The lists are kept by mailbox, not by account number, so a list
// never describes another account after the accounts were renumbered. Every
// call is short: nobody holds the lock across network I/O or a prompt.
class MessageLists {
public:
    // The program's data folder (ends with '/'); the logs live in its
    // HTML_files folder.
    void SetDataFolder(const std::string& dataFolder);
    std::string DataFolder() const;

    // Readers (the mail page).
    MessageListSnapshot Snapshot(const std::string& mailbox) const;
    // The list of account n as the account list has it now.
    MessageListSnapshot SnapshotOfAccount(int n) const;
    bool Find(const MessageRef& ref, MessageRecord& out) const;
    // Calls `visit` for each record of the mailbox, in order, under the
    // lock: it must be short and must not call back into the lists.
    void Visit(const std::string& mailbox,
               const std::function<void(const MessageRecord&)>& visit) const;
    MailTotals Totals() const;
    // The counts of one mailbox's list.
    MailTotals TotalsOf(const std::string& mailbox) const;

    // Changes by the page's workers once they talked to the server.
    // Both return false when the message is no longer in the list.
    bool SetBody(const MessageRef& ref, const std::string& headers, const std::string& body);
    bool Remove(const MessageRef& ref);

    // Marks read or unread in the list and in the read log.
    bool SetRead(const MessageRef& ref, bool read);

    // The log test of the cycle and the page: mode 0 tells whether the
    // record's key is in the log, 1 adds it, 2 removes it.
    int MessageLog(const MessageRecord& record, int mode, MessageLogKind log);

    // The check cycle's side.
    // Moves the mailbox's list aside (returned) and starts an empty one.
    std::vector<MessageRecord> BeginCheck(const std::string& mailbox);
    void Restore(const std::string& mailbox, std::vector<MessageRecord> previous);
    // Sets the read and notified flags from the logs and appends; a record
    // `knownOld` counts as announced before.
    void Append(const std::string& mailbox, MessageRecord record, bool knownOld = false);
    // For a mailbox whose unique-ids are "epoch.number" (an IMAP folder's
    // UIDVALIDITY and UID): true when its last complete check saw messages,
    // all of another epoch. The folder was rebuilt, every id changed, and
    // what it holds now is not new mail.
    bool UidEpochChanged(const std::string& mailbox, const std::string& epoch);
    // Marks every record of the mailbox not yet notified as notified, adds
    // it to the notified log (one write) and returns how many there were;
    // with `fresh`, also a copy of each as it was before.
    int MarkNotified(const std::string& mailbox, std::vector<MessageRecord>* fresh = nullptr);
    // After a complete listing: drops log lines of this mailbox whose
    // messages are no longer on the server, and remembers the UIDLs seen.
    void CompleteCheck(const std::string& mailbox);
    // Forgets the UIDLs seen, so that mail still on the servers is
    // announced once more (the notify-only-once switch is off).
    void ForgetSeen();
    // Forgets lists of mailboxes that no account uses any more.
    void Retain(const std::vector<std::string>& mailboxes);
    uint64_t NextSerial();

    void Subscribe(MailEventObserver* observer);
    void Unsubscribe(MailEventObserver* observer);
    void Notify(int code, int parameter);

    // For tests and the command-line tool.
    void Clear();

private:
    MessageLogFile& LogOf(MessageLogKind kind);

    mutable std::mutex mutex_;
    std::map<std::string, std::vector<MessageRecord>> lists_;
    std::string dataFolder_;
    MessageLogFile notified_;
    MessageLogFile read_;
    MessageLogFile seen_;
    uint64_t serial_ = 0;

    std::mutex observersMutex_;
    std::vector<MailEventObserver*> observers_;
};

MessageLists& ProcessMessageLists();

} // namespace mornbell::mail
