#pragma once

#include "mail/message_record.h"

#include <atomic>
#include <string>
#include <vector>

namespace mornbell::mail {

struct MailAccount;

enum class MailboxResult {
    Ok,
    Busy,         // another thread talks to this mailbox
    NoAccount,    // no account uses this mailbox any more
    NotInList,    // the record is gone from the list
    NotOnServer,  // the server no longer holds the message
    ConnectError, // "Error connecting to:"
    ReadError,    // "Error while reading data from:"
    StoreError,   // a copy could not be stored in the local folders (storeError)
    Aborted,
};

struct MailboxOutcome {
    MailboxResult result = MailboxResult::Ok;
    int errorCode = 0;
    std::string lastResponse;
    int done = 0; // messages read or deleted
    std::string storeError;
};

// Which number a record has on the server now: its UIDL when both sides
// have one, else the record's number when size, raw sender, raw subject,
// date and Message-ID still match, else every number in turn. 0 when none.
class MailboxSession;
int LocateMessage(MailboxSession& session, const MessageRecord& record);

// Downloads the body of one listed message in a session of its own and
// stores it in the list. Holds the mailbox's busy flag while it talks to the
// server; never holds the list lock across the network.
MailboxOutcome FetchBody(const MessageRef& ref, int timeoutMs,
                         const std::atomic<int>* abortFlag = nullptr);

// Deletes listed messages on the server (one session, ended with QUIT so the
// deletions take effect) and removes them from the list. With `keepCopy`
// each is first stored whole in ZQ_trash.
MailboxOutcome DeleteOnServer(const std::vector<MessageRef>& refs, bool keepCopy, int timeoutMs,
                              const std::atomic<int>* abortFlag = nullptr);

// Sets or clears \Seen of listed messages of an IMAP mailbox on the server
// (one session); Ok at once for a mailbox whose protocol keeps no such flag.
// The list's read marks are the caller's.
MailboxOutcome MarkSeenOnServer(const std::vector<MessageRef>& refs, bool seen, int timeoutMs,
                                const std::atomic<int>* abortFlag = nullptr);

// True when the mailbox belongs to an IMAP account.
bool KeepsSeenFlags(const std::string& mailbox);

// The account (and its number now) that uses a mailbox; -1 when none.
int AccountOfMailbox(const std::string& mailbox, MailAccount& account);

} // namespace mornbell::mail
