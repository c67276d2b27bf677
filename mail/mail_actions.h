#pragma once

#include "mail/message_record.h"

namespace mornbell::mail {

// Where the check cycle hands messages on. Called on the threads that check
// the accounts, several at the same time: an implementation guards its own
// state, starts its own work and returns at once.
class MailActions {
public:
    virtual ~MailActions() = default;
    // A Forward filter hit: the record carries the filter's forwarding
    // options.
    virtual void QueueForwarding(const MessageRecord& job) = 0;
    // A Reply filter hit: the record carries the filter's reply text.
    virtual void FilterReply(const MessageRecord& record, int account) = 0;
    // A message kept and not ignored on an account with the auto-responder
    // switched on.
    virtual void AutoRespond(const MessageRecord& record, int account) = 0;
};

} // namespace mornbell::mail
