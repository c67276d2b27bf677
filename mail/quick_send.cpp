/*
 * Keeps the recipient histories of the quick send window in the settings store and prepares what
 * that window shows and sends. Loading and saving go through one pair of helpers, which differ
 * between To and Cc only by the value name's prefix. Replies and forwards are built from a message
 * record plus the position of the account that owns the mailbox. Nothing here holds state between
 * calls; each function works on its arguments, the settings key or a fresh snapshot of the
 * accounts.
 */
#include "mail/quick_send.h"

#include "common/settings_key.h"
#include "mail/mail_account.h"
#include "mail/mail_reader.h"
#include "mail/message_lists.h"
#include "mail/outgoing_message.h"

#include <algorithm>

namespace mornbell::mail {
namespace {

// Tries all numbers instead of stopping at the first gap, so a missing or empty value costs only
// itself and later entries move up.
void ReadList(CSettingsKey& key, const char* prefix, std::vector<std::string>& out) {
    for (int i = 0; i < kSendHistorySize; ++i) {
        std::string value;
        if (key.ReadString(prefix + std::to_string(i), value, kSendHistoryReadCapacity) &&
            !value.empty()) {
            out.push_back(value);
        }
    }
}

bool WriteList(CSettingsKey& key, const char* prefix, const std::vector<std::string>& list) {
    bool ok = true;
    int n = 0;
    for (const std::string& entry : list) {
        if (n == kSendHistorySize) {
            break;
        }
        // Skipped entries don't advance `n`, so the stored numbers stay without gaps: with the
        // second of three entries empty, the others become 0 and 1.
        if (entry.empty() || entry.size() > kSendHistoryEntryMax) {
            continue;
        }
        // The call stands before `&& ok` so that it still runs after an earlier failure; the other
        // order would skip all remaining writes.
        ok = key.WriteString(prefix + std::to_string(n), entry) != 0 && ok;
        ++n;
    }
    // Entries beyond the new end would come back at the next start.
    for (; n < kSendHistorySize; ++n) {
        std::string name = prefix + std::to_string(n);
        std::string old;
        // Only a value that can be read is deleted, so numbers never used don't count as failures.
        if (key.ReadString(name, old, kSendHistoryReadCapacity)) {
            ok = key.DeleteValue(name) != 0 && ok;
        }
    }
    return ok;
}

} // namespace

SendHistory LoadSendHistory() {
    SendHistory history;
    CSettingsKey key;
    // On failure the key is created for later use and the caller gets two empty lists.
    if (!key.Open(Hive::CurrentUser, kSendMailKey)) {
        CSettingsKey::CreateKey(Hive::CurrentUser, kSendMailKey);
        return history;
    }
    ReadList(key, "History_", history.to);
    ReadList(key, "History_CC_", history.cc);
    return history;
}

bool SaveSendHistory(const SendHistory& history) {
    CSettingsKey::CreateKey(Hive::CurrentUser, kSendMailKey);
    CSettingsKey key;
    if (!key.Open(Hive::CurrentUser, kSendMailKey)) {
        return false;
    }
    bool ok = WriteList(key, "History_", history.to);
    // The Cc list is written even when the To list failed, and the result still reports that
    // failure.
    return WriteList(key, "History_CC_", history.cc) && ok;
}

void MoveToTop(std::vector<std::string>& list, const std::string& text) {
    if (text.empty()) {
        return;
    }
    // The comparison is exact, so spellings differing in case or blanks remain separate entries.
    list.erase(std::remove(list.begin(), list.end(), text), list.end());
    list.insert(list.begin(), text);
    if (list.size() > static_cast<size_t>(kSendHistorySize)) {
        list.resize(kSendHistorySize);
    }
}

// The division rounds down: 1023 bytes show as 0 KB, 2047 as 1 KB.
std::string AttachmentLine(const std::string& path, uint64_t bytes) {
    return BareFileName(path) + " (" + std::to_string(bytes / 1024) + " KB)";
}

bool RecipientsUsable(const std::string& text) {
    std::vector<std::string> all = SplitRecipients(text);
    if (all.empty()) {
        return false;
    }
    // One bad address rejects the whole text; there is no partial result.
    for (const std::string& a : all) {
        if (a.find('@') == std::string::npos || a.find_first_of(" \t") != std::string::npos ||
            HasLineBreak(a)) {
            return false;
        }
    }
    return true;
}

// The result is a position in the snapshot taken here, and the first matching account wins. An
// empty mailbox matches none, even if an account's identity were empty too.
int AccountOfMailbox(const std::string& mailbox) {
    std::vector<MailAccount> accounts = ProcessMailAccounts().Snapshot();
    for (size_t i = 0; i < accounts.size(); ++i) {
        if (!mailbox.empty() && MailboxIdentity(accounts[i]) == mailbox) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

ComposeRequest ReplyRequest(const MessageRecord& record, const std::string& mailbox) {
    ComposeRequest r;
    r.to = AddressOf(record.m_strSender);
    r.subject = "Re:" + record.m_strSubject;
    r.body = QuotedOriginal(record);
    r.account = AccountOfMailbox(mailbox);
    return r;
}

ComposeRequest ForwardRequest(const MessageRecord& record, const std::string& mailbox) {
    ComposeRequest r;
    r.subject = "Fw: " + record.m_strSubject;
    r.body = QuotedOriginal(record);
    r.account = AccountOfMailbox(mailbox);
    return r;
}

std::string BodyToSend(const std::string& body, bool addPromotion) {
    if (!addPromotion) {
        return body;
    }
    // The first line break ends the body's last line, the second makes the blank line.
    return body + "\r\n\r\n" + kPromotionalLine;
}

} // namespace mornbell::mail
