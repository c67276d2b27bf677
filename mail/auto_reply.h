#pragma once

#include "mail/message_record.h"

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace mornbell::mail {

// The address in a sender text: between "<" and ">" when both are there,
// then the word of a "name address" pair that holds "@"; the text as it
// stands when no address is found.
std::string ExtractAddress(std::string_view text);

// True when `address` is an entry of the ignore list (entries separated by
// ";", "," or blanks), compared whole and without case. An entry that starts
// with "@" names a whole domain.
bool OnIgnoreList(std::string_view list, std::string_view address);

// The key of a message in the answered and forwarded logs: its Message-ID
// field of the header block, unfolded and lower-cased, as
// "message-id: <...>\r\n". Empty when the header block has none.
std::string MessageIdLogKey(std::string_view headers);

// The two forms of automatic reply.
enum class ReplyKind { Auto, Filter };

// What the auto-responder knows besides the message.
struct ResponderRules {
    std::string ignoreList;                // the auto-responder only
    std::vector<std::string> ownAddresses; // the user's accounts
};

// Why a message gets no automatic reply, as a short English reason for logs
// and mornbellctl; empty when it may be answered. Covers the guards against
// mail loops and mass mail: Auto-Submitted other than "no", Precedence bulk,
// list or junk, List-* fields, an empty Return-Path, daemon and no-reply
// senders, the user's own addresses, and (auto-responder only) the ignore
// list. A message without Message-ID is refused too.
std::string ReplyRefusal(const MessageRecord& record, ReplyKind kind, const ResponderRules& rules);

// Where a reply goes: the Return-Path address when there is one, else the
// address of the sender.
std::string ReplyAddress(const MessageRecord& record);

// An automatic reply ready to send.
struct AutoReply {
    std::string to;
    std::string subject;
    std::string body;
    std::vector<std::string> extraHeaders; // "Name: value", no line ends
};

// The reply to `record`: subject "RE:" and the decoded subject (control
// characters as blanks), the body of its kind (`text` is the reply file or
// the filter's reply text), and the fields that thread it to the message and
// mark it as automatic.
AutoReply BuildAutoReply(const MessageRecord& record, ReplyKind kind, const std::string& text);

// The control characters of a text as blanks, so that it fits in one header.
std::string BlankControls(std::string_view text);

// "At most one reply per sender in N days": the time of the last reply to
// each sender, one "seconds address" line each, in its own log.
class SenderReplyLog {
public:
    explicit SenderReplyLog(std::string path) : path_(std::move(path)) {}
    // True when `address` got a reply less than `days` days before `now`;
    // else records the reply at `now` and returns false. `days` <= 0 never
    // holds a reply back and records nothing.
    bool RepliedWithin(const std::string& address, int days, std::time_t now);

private:
    std::string path_;
};

} // namespace mornbell::mail
