#pragma once

#include "platform/instance_notice.h"

#include <string>
#include <string_view>

namespace mornbell::platform {

// What another program of the user changed behind the running copy's back,
// so that the copy reads that part again (bit values).
enum ChangedArea : unsigned {
    kChangedAccounts = 0x1, // the mail accounts
    kChangedFilters = 0x2,  // the spam filter files
    kChangedSettings = 0x4, // any other value of the settings store
    kChangedKillList = 0x8, // the window killer's list
};

// The requests of the configuration tab that a program may make.
inline constexpr int kFirstSetupRequest = 1;
inline constexpr int kLastSetupRequest = 5;

// The longest request line the running copy reads; a balloon at its limits,
// escaped, is well below it.
inline constexpr size_t kRequestLineLimit = 8192;

// One line on the single-instance socket, without its line end:
//   "show TITLE"                  a second start asks the copy to show itself
//   "refresh"                     the reminder files changed
//   "lock"                        the security lock closes now
//   "quit"                        the copy ends (the uninstaller removes it)
//   "changed accounts|filters|settings|killlist"
//   "balloon MS<TAB>TITLE<TAB>TEXT" (see instance_notice.h)
//   "setup N"                     open the settings page of request N
//   "assistant test|mail"         play the assistant characters' script now
struct InstanceRequest {
    enum class Kind {
        Invalid,
        Show,
        OtherTitle,
        Refresh,
        Lock,
        Quit,
        Changed,
        Balloon,
        Setup,
        Compose,
        Assistant
    };
    Kind kind = Kind::Invalid;
    unsigned changed = 0;        // one ChangedArea bit for Kind::Changed
    int setupRequest = 0;        // kFirstSetupRequest..kLastSetupRequest for Kind::Setup
    BalloonNotice notice;        // for Kind::Balloon
    ComposeNotice compose;       // for Kind::Compose
    std::string assistantScript; // "test" or "mail", for Kind::Assistant
};

// `title` is the running copy's window title: a show request for another
// title is Kind::OtherTitle, which the copy refuses.
InstanceRequest ParseInstanceRequest(std::string_view line, const std::string& title);

std::string ShowLine(const std::string& title);
std::string RefreshLine();
std::string LockLine();
std::string QuitLine();
// Empty unless `area` is exactly one ChangedArea bit.
std::string ChangedLine(unsigned area);
// Empty for a number that is no request.
std::string SetupLine(int request);
// Empty for a script that cannot be asked for.
std::string AssistantLine(const std::string& script);

} // namespace mornbell::platform
