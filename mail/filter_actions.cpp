/*
 * Runs the loaded filters over one message and carries out their hits in the order MatchFilters
 * gives them. Ignoring and deleting act on the caller's record, while forwarding and replying hand
 * the hit's own record to the mail actions. A lost session travels back through lostAt, so the
 * caller can tell it from a message that was merely kept. The session, account, settings and data
 * folder are held by reference and must outlive this object.
 */
#include "mail/filter_actions.h"

#include "common/app_state.h"
#include "common/language_table.h"
#include "mail/local_folders.h"
#include "mail/mail_check_prompts.h"
#include "mail/mailbox_session.h"
#include "mail/message_lists.h"

#include <unistd.h>

#include <ctime>

namespace mornbell::mail {

FilterActions::FilterActions(MailboxSession& session, UiBridge& bridge, MailCheckHost& host,
                             MailActions& actions, const MailAccount& account, int accountNumber,
                             const MailCheckSettings& settings, const std::string& dataFolder)
    : session_(session), bridge_(bridge), host_(host), actions_(actions), account_(account),
      accountNumber_(accountNumber), settings_(settings), dataFolder_(dataFolder) {
    if (settings_.filtersEnabled) {
        filters_ = LoadFilters(dataFolder_);
    }
}

FilterOutcome FilterActions::Apply(MessageRecord& r, int n, int count,
                                   const std::function<bool()>& fetchBody) {
    FilterOutcome outcome;
    if (filters_.empty()) {
        return outcome;
    }
    std::vector<FilterHit> hits;
    MatchFilters(r, filters_, std::time(nullptr), hits);
    for (FilterHit& hit : hits) {
        if (hit.action == kFilterIgnore) {
            r.m_bIgnored = true;
        } else if (hit.action == kFilterDelete) {
            FilterOutcome deletion = Delete(r, n, count, fetchBody);
            // Once true it stays true, so a later deletion that is declined does not hide an
            // earlier one.
            outcome.deleted = outcome.deleted || deletion.deleted;
            if (deletion.lostAt != nullptr) {
                outcome.lostAt = deletion.lostAt;
                // With the session gone, the remaining hits are dropped, including forwards and
                // replies not yet queued.
                return outcome;
            }
        } else if (hit.action == kFilterForward) {
            actions_.QueueForwarding(hit.record);
        } else if (hit.action == kFilterReply) {
            // The reply leaves from the account that checks this mailbox.
            hit.record.m_strMailbox = MailboxIdentity(account_);
            actions_.FilterReply(hit.record, accountNumber_);
        }
    }
    return outcome;
}

// The order is ask, store the copy, delete on the server, then sound and log. Each early return
// leaves deleted false, so a message counts as deleted only after the server has accepted the
// command.
FilterOutcome FilterActions::Delete(MessageRecord& r, int n, int count,
                                    const std::function<bool()>& fetchBody) {
    FilterOutcome outcome;
    if (settings_.confirmDeletions) {
        // Only the answer 1 goes ahead. The stop flag is tested after the box closes, since
        // shutdown may have begun while it was open.
        if (bridge_.ask(SpamDeletionPrompt(r)) != 1 || g_stopThreads != 0) {
            return outcome;
        }
    }
    // For message 3 of 12 this gives "3/12.   " followed by the account's address.
    const std::string position =
        std::to_string(n) + "/" + std::to_string(count) + ".   " + account_.m_strEmail;
    std::string storedCopy;
    if (settings_.keepSpamCopy) {
        // The copy is whole: fetch the body first when the check did not,
        // and keep the message on the server unless the copy is safely
        // stored.
        if (r.m_strBody.empty() && !fetchBody()) {
            outcome.lostAt = "RETR";
            return outcome;
        }
        StoreResult stored =
            StoreMessage(dataFolder_, r.m_strHeaders + "\r\n\r\n" + r.m_strBody, true,
                         account_.m_strEmail, account_.m_strShortName, kSpamFolder);
        if (stored.path.empty()) {
            // The message stays on the server; the user hears why.
            AppendStatus(stored.error);
            bridge_.ask(LocalStoreFailedPrompt(stored.error));
            return outcome;
        }
        storedCopy = stored.path;
    }
    AppendStatus(Lang(337) + " " + position);
    if (session_.Dele(n) != 1) {
        // The message was not deleted, so its copy is taken back; otherwise a later successful
        // attempt would store it a second time.
        if (!storedCopy.empty()) {
            unlink(storedCopy.c_str());
        }
        // A dropped connection ends the check through lostAt; a refusal on a live session only
        // shows a box, and the check can go on.
        if (!session_.Connected()) {
            outcome.lostAt = "DELE";
            return outcome;
        }
        bridge_.ask(SpamDeletionFailedPrompt(r));
        return outcome;
    }
    if (settings_.spamSound == 1) {
        host_.Beep();
    } else if (settings_.spamSound == 2) {
        host_.PlayWave(settings_.spamSoundPath);
    }
    outcome.deleted = true;
    if (settings_.spamLog && !settings_.spamLogPath.empty()) {
        AppendSpamLog(settings_.spamLogPath, account_.m_strShortName, account_.m_strEmail, r);
    }
    return outcome;
}

} // namespace mornbell::mail
