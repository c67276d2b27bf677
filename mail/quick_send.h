#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mornbell::mail {

struct MessageRecord;

// What the opener of the quick send window fills in.
struct ComposeRequest {
    std::string to;
    std::string cc;
    std::string subject;
    std::string body;
    int account = -1; // -1: the first account
    std::vector<std::string> attachments;
};

// A reply to a message: to its sender, "Re:" and the quoted original, from
// the account whose mailbox got it (`mailbox` as MailboxIdentity gives it).
ComposeRequest ReplyRequest(const MessageRecord& record, const std::string& mailbox);
// A forward: no recipient, "Fw: " and the quoted original.
ComposeRequest ForwardRequest(const MessageRecord& record, const std::string& mailbox);
// The account number of a mailbox; -1 when no account checks it.
int AccountOfMailbox(const std::string& mailbox);

// The recipient histories of the quick send window, newest first.
inline constexpr int kSendHistorySize = 20;
inline constexpr size_t kSendHistoryReadCapacity = 2000;
// Longer entries are left out when saving rather than cut.
inline constexpr size_t kSendHistoryEntryMax = 1998;

struct SendHistory {
    std::vector<std::string> to;
    std::vector<std::string> cc;
};

// Reads History_0..19 and History_CC_0..19 of the SendMail key (creating
// the key when missing); empty or missing values are skipped.
SendHistory LoadSendHistory();
// Writes each list on its own: a list shorter than the other keeps the
// other's entries. Empty entries never enter a history. False when the
// store refused a value.
bool SaveSendHistory(const SendHistory& history);
// Puts `text` first, removing an identical entry; keeps at most 20.
// Empty text leaves the list as it is.
void MoveToTop(std::vector<std::string>& list, const std::string& text);

// "name (N KB)", the size in whole kilobytes.
std::string AttachmentLine(const std::string& path, uint64_t bytes);

// True when the text names at least one address and every address has an
// "@" and no blank.
bool RecipientsUsable(const std::string& text);

// The body as sent: with the promotional line after a blank line when
// `addPromotion` is set.
std::string BodyToSend(const std::string& body, bool addPromotion);

} // namespace mornbell::mail
