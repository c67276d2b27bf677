/*
 * Steps the tray icon through the mail accounts, one per tick: each call picks the next account
 * with a count other than zero, then gives one plain step and starts over. Only the positions
 * outlive a call.
 */
#include "mail/mail_icon_cycle.h"

#include <algorithm>

namespace mornbell::mail {

MailIconStep MailIconCycle::Tick(const std::vector<MailIconAccount>& accounts, bool onlyNew,
                                 bool mailCheckRunning) {
    MailIconStep step;
    int n = std::min<int>(static_cast<int>(accounts.size()), kMailIconAccounts);
    auto count = [&](int i) { return onlyNew ? accounts[i].unread : accounts[i].total; };
    bool any = false;
    for (int i = 0; i < n && !any; ++i) {
        any = count(i) != 0;
    }
    if (!any) {
        step.action = mailCheckRunning ? MailIconStep::Action::None : MailIconStep::Action::Remove;
        return step;
    }
    // Holds the last account shown, -1 before the first. Counts of 3, 0, 5 give account 0, account
    // 2, Plain, then account 0 again.
    int& pos = position_[onlyNew ? 1 : 0];
    int next = pos + 1;
    while (next < n && count(next) == 0) {
        ++next;
    }
    if (next >= n) {
        pos = -1;
        step.action = MailIconStep::Action::Plain;
        return step;
    }
    pos = next;
    const MailIconAccount& a = accounts[next];
    step.action = MailIconStep::Action::Number;
    step.account = next;
    step.count = count(next);
    step.background = a.background;
    step.text = a.text;
    step.show = !a.busy;
    return step;
}

} // namespace mornbell::mail
