#pragma once

#include <cstdint>
#include <vector>

namespace mornbell::mail {

// What the mail icon cycle knows of one account (index = account number).
struct MailIconAccount {
    int total = 0;  // records in its message list
    int unread = 0; // of which the read flag is 0
    uint32_t background = 0;
    uint32_t text = 0xFFFFFF;
    bool busy = false;
};

// What one tick of the cycle asks of the tray.
struct MailIconStep {
    enum class Action { None, Remove, Plain, Number } action = Action::None;
    int account = -1;
    int count = 0;
    uint32_t background = 0;
    uint32_t text = 0;
    bool show = false; // for Number: make it the icon's picture (account not busy)
};

inline constexpr int kMailIconAccounts = 50;

// Shows the message count of each account that has messages in turn, then
// the plain picture. Each counting mode keeps its own position.
class MailIconCycle {
public:
    MailIconStep Tick(const std::vector<MailIconAccount>& accounts, bool onlyNew,
                      bool mailCheckRunning);

private:
    int position_[2] = {-1, -1};
};

} // namespace mornbell::mail
