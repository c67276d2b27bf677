/*
 * Runs operations on listed messages against the mail server: fetching one body, deleting, and
 * setting the seen flag. Each operation finds the account through the mailbox's identity, claims
 * the mailbox, opens a session of its own, and asks LocateMessage for the number the message has
 * now. Records are copied out of the process-wide lists and results go back by reference, because
 * the list may change while the server is talked to. The claim is declared before the session, so
 * it is still held while the session is torn down.
 */
#include "mail/mailbox_operations.h"

#include "common/shown_text.h"
#include "mail/imap_session.h"
#include "mail/local_folders.h"
#include "mail/mail_account.h"
#include "mail/mailbox_session.h"
#include "mail/message_lists.h"
#include "mail/mime_header.h"

namespace mornbell::mail {

namespace {

// All five values must agree. The size is compared first, so a different size settles the answer
// before any header is parsed.
bool SameMessage(const std::string& headers, uint32_t size, const MessageRecord& r) {
    return size == r.m_nSize && GetFrom(headers) == r.m_strSenderRaw &&
           GetSubject(headers) == r.m_strSubjectRaw && GetDate(headers) == r.m_strDate &&
           GetMessageId(headers) == r.m_strMessageId;
}

// Only a return of 1 counts, so both a failure and kNoSuchMessage read as no match. Each call that
// gets past Size also fetches a header block, which makes a search over many messages slow.
bool Matches(MailboxSession& s, int n, const MessageRecord& r) {
    uint32_t size = 0;
    std::string headers;
    return s.Size(n, size) == 1 && s.Top(n, headers) == 1 && SameMessage(headers, size, r);
}

MailboxSessionOptions OptionsFor(int timeoutMs, const std::atomic<int>* abortFlag) {
    MailboxSessionOptions o;
    o.timeoutMs = timeoutMs;
    o.abortFlag = abortFlag;
    return o;
}

MailboxOutcome Outcome(MailboxResult result) {
    MailboxOutcome out;
    out.result = result;
    return out;
}

// Call this before Quit or any further command, since those may replace the error and response
// that it copies out of the session.
MailboxOutcome Failure(MailboxResult result, const MailboxSession& s) {
    MailboxOutcome out;
    out.result = result;
    out.errorCode = s.LastError();
    out.lastResponse = ShownText(UndeclaredToUtf8(s.LastResponse()));
    return out;
}

} // namespace

// Counts the messages afresh with Stat, because the number stored in the record dates from an
// earlier session. The result 0 covers a closed session and a failed Stat as well as a missing
// message.
int LocateMessage(MailboxSession& s, const MessageRecord& r) {
    int count = 0;
    uint64_t size = 0;
    if (!s.Connected() || s.Stat(count, size) != 1) {
        return 0;
    }
    // Once the server has given its ids, they decide alone: an id that is not found means the
    // message is gone, and no look-alike is searched for by headers.
    if (!r.m_strUid.empty() && s.Uidl() == 1) {
        for (int n = 1; n <= count; ++n) {
            if (s.UidOf(n) == r.m_strUid) {
                return n;
            }
        }
        return 0;
    }
    // The stored number is checked against the present count before use, as the mailbox may have
    // shrunk since the record was made.
    if (r.m_nServerNumber >= 1 && r.m_nServerNumber <= count && Matches(s, r.m_nServerNumber, r)) {
        return r.m_nServerNumber;
    }
    // Skips the number already tried above. With a count of 5 and a stored number of 3 the order
    // is 3, 1, 2, 4, 5; with a stored number of 9 it is simply 1 to 5.
    for (int n = 1; n <= count; ++n) {
        if (n != r.m_nServerNumber && Matches(s, n, r)) {
            return n;
        }
    }
    return 0;
}

// The first account with this identity wins and is copied into `account`, which stays untouched
// when the result is -1. The index is true only for the moment of the search, as the accounts may
// be changed afterwards.
int AccountOfMailbox(const std::string& mailbox, MailAccount& account) {
    int found = -1;
    ProcessMailAccounts().With([&](std::vector<MailAccount>& accounts) {
        for (size_t i = 0; i < accounts.size(); ++i) {
            if (MailboxIdentity(accounts[i]) == mailbox) {
                account = accounts[i];
                found = static_cast<int>(i);
                // Leaves only the lambda; the outer function goes on to return `found`.
                return;
            }
        }
    });
    return found;
}

MailboxOutcome FetchBody(const MessageRef& ref, int timeoutMs, const std::atomic<int>* abortFlag) {
    MessageLists& lists = ProcessMessageLists();
    MessageRecord record;
    if (!lists.Find(ref, record)) {
        return Outcome(MailboxResult::NotInList);
    }
    MailAccount account;
    if (AccountOfMailbox(ref.mailbox, account) < 0) {
        return Outcome(MailboxResult::NoAccount);
    }
    MailboxClaim claim(ref.mailbox);
    if (!claim.Held()) {
        return Outcome(MailboxResult::Busy);
    }
    std::unique_ptr<MailboxSession> session =
        OpenMailboxSession(account, OptionsFor(timeoutMs, abortFlag));
    MailboxSession& s = *session;
    if (!s.Connected()) {
        return Failure(MailboxResult::ConnectError, s);
    }
    int n = LocateMessage(s, record);
    if (n == 0) {
        MailboxOutcome out = Failure(MailboxResult::NotOnServer, s);
        s.Quit();
        return out;
    }
    std::string message;
    if (s.Retr(n, message) != 1) {
        MailboxOutcome out = Failure(MailboxResult::ReadError, s);
        s.Quit();
        return out;
    }
    // The message is already in memory, so the result of Quit does not matter here.
    s.Quit();
    MessageParts parts = SplitMessage(message, false);
    // Looks the record up again by its serial: it may have left the list during the download, so
    // NotInList is possible although Find succeeded above.
    if (!lists.SetBody(ref, std::string(parts.headers), std::string(parts.body))) {
        return Outcome(MailboxResult::NotInList);
    }
    MailboxOutcome out;
    out.done = 1;
    return out;
}

// A message that cannot be handled is passed over and the rest go on, so `result` tells the last
// trouble and `done` the messages removed. With three refs of which the second is gone from the
// server, the outcome is NotOnServer with `done` 2.
MailboxOutcome DeleteOnServer(const std::vector<MessageRef>& refs, bool keepCopy, int timeoutMs,
                              const std::atomic<int>* abortFlag) {
    if (refs.empty()) {
        return {};
    }
    const std::string& mailbox = refs.front().mailbox;
    MessageLists& lists = ProcessMessageLists();
    MailAccount account;
    if (AccountOfMailbox(mailbox, account) < 0) {
        return Outcome(MailboxResult::NoAccount);
    }
    MailboxClaim claim(mailbox);
    if (!claim.Held()) {
        return Outcome(MailboxResult::Busy);
    }
    std::unique_ptr<MailboxSession> session =
        OpenMailboxSession(account, OptionsFor(timeoutMs, abortFlag));
    MailboxSession& s = *session;
    if (!s.Connected()) {
        return Failure(MailboxResult::ConnectError, s);
    }
    MailboxOutcome out;
    // Refs wait here until QUIT succeeds; removing them from the list earlier would hide messages
    // that the server might still keep.
    std::vector<MessageRef> deleted;
    for (const MessageRef& ref : refs) {
        MessageRecord record;
        // One session serves one mailbox, that of the first ref, so a ref to another mailbox is
        // refused here.
        if (ref.mailbox != mailbox || !lists.Find(ref, record)) {
            out.result = MailboxResult::NotInList;
            continue;
        }
        int n = LocateMessage(s, record);
        if (n == 0) {
            out.result = MailboxResult::NotOnServer;
            continue;
        }
        if (keepCopy) {
            // The copy is whole: the body comes first from the server.
            std::string whole;
            if (s.Retr(n, whole) != 1) {
                // Replaces the whole outcome, which loses no count because `done` is raised only
                // after QUIT.
                out = Failure(MailboxResult::ReadError, s);
                break;
            }
            StoreResult stored =
                StoreMessage(lists.DataFolder(), whole, record.m_bIgnored, account.m_strEmail,
                             account.m_strShortName, kTrashFolder);
            if (stored.path.empty()) {
                // Not deleted without its copy; the page shows why.
                out.result = MailboxResult::StoreError;
                out.storeError = stored.error;
                continue;
            }
        }
        if (s.Dele(n) != 1) {
            out = Failure(MailboxResult::ReadError, s);
            break;
        }
        deleted.push_back(ref);
    }
    // The deletions take effect only with a clean QUIT.
    if (s.Quit() != 1) {
        MailboxOutcome failed = Failure(MailboxResult::ReadError, s);
        return failed;
    }
    for (const MessageRef& ref : deleted) {
        lists.Remove(ref);
        ++out.done;
    }
    return out;
}

// An unknown mailbox gives -1 and therefore false.
bool KeepsSeenFlags(const std::string& mailbox) {
    MailAccount account;
    return AccountOfMailbox(mailbox, account) >= 0 && account.m_nProtocol == MailProtocol::Imap;
}

MailboxOutcome MarkSeenOnServer(const std::vector<MessageRef>& refs, bool seen, int timeoutMs,
                                const std::atomic<int>* abortFlag) {
    if (refs.empty()) {
        return {};
    }
    const std::string& mailbox = refs.front().mailbox;
    MessageLists& lists = ProcessMessageLists();
    MailAccount account;
    if (AccountOfMailbox(mailbox, account) < 0) {
        return Outcome(MailboxResult::NoAccount);
    }
    // Answers before the claim and the connection, so other protocols cost no network traffic;
    // `done` stays 0.
    if (account.m_nProtocol != MailProtocol::Imap) {
        return {};
    }
    MailboxClaim claim(mailbox);
    if (!claim.Held()) {
        return Outcome(MailboxResult::Busy);
    }
    std::unique_ptr<MailboxSession> session =
        OpenMailboxSession(account, OptionsFor(timeoutMs, abortFlag));
    // SetSeen is not part of the MailboxSession interface, hence the cast. The failure below may
    // still use *session, since OpenMailboxSession never returns null.
    auto* imap = dynamic_cast<ImapSession*>(session.get());
    if (imap == nullptr || !imap->Connected()) {
        return Failure(MailboxResult::ConnectError, *session);
    }
    MailboxOutcome out;
    for (const MessageRef& ref : refs) {
        MessageRecord record;
        if (ref.mailbox != mailbox || !lists.Find(ref, record)) {
            out.result = MailboxResult::NotInList;
            continue;
        }
        int n = LocateMessage(*imap, record);
        if (n == 0) {
            out.result = MailboxResult::NotOnServer;
            continue;
        }
        if (imap->SetSeen(n, seen) != 1) {
            out = Failure(MailboxResult::ReadError, *imap);
            break;
        }
        ++out.done;
    }
    // The result is not looked at, unlike in DeleteOnServer, where the list may change only after
    // a confirmed QUIT.
    imap->Quit();
    return out;
}

} // namespace mornbell::mail
