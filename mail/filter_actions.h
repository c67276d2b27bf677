#pragma once

#include "common/ui_bridge.h"
#include "mail/mail_account.h"
#include "mail/mail_actions.h"
#include "mail/mail_check.h"
#include "mail/message_record.h"
#include "mail/spam_filter.h"

#include <functional>
#include <string>
#include <vector>

namespace mornbell::mail {

class MailboxSession;

// What the filters did to one message.
struct FilterOutcome {
    bool deleted = false;
    // The step that lost the session ("RETR", "DELE"); the check ends there.
    const char* lostAt = nullptr;
};

// The filters of one account check and what their hits do: Ignore marks the
// message, Delete asks (unless the user turned the question off), keeps a
// copy of the spam when asked, deletes on the server, plays the spam sound
// and writes the spam log; Forward and Reply are handed on.
class FilterActions {
public:
    FilterActions(MailboxSession& session, UiBridge& bridge, MailCheckHost& host,
                  MailActions& actions, const MailAccount& account, int accountNumber,
                  const MailCheckSettings& settings, const std::string& dataFolder);

    // Runs the filters on message n of count. `fetchBody` downloads the
    // body into the record when a copy needs it; false when that failed.
    FilterOutcome Apply(MessageRecord& record, int n, int count,
                        const std::function<bool()>& fetchBody);

private:
    FilterOutcome Delete(MessageRecord& record, int n, int count,
                         const std::function<bool()>& fetchBody);

    MailboxSession& session_;
    UiBridge& bridge_;
    MailCheckHost& host_;
    MailActions& actions_;
    const MailAccount& account_;
    int accountNumber_;
    const MailCheckSettings& settings_;
    const std::string& dataFolder_;
    std::vector<LoadedFilter> filters_;
};

} // namespace mornbell::mail
