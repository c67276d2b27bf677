#pragma once

#include "platform/instance_notice.h"

#include <string>
#include <string_view>

namespace mornbell::platform {

// The longest request line the running copy reads; a balloon at its limits,
// escaped, is well below it.
inline constexpr size_t kRequestLineLimit = 8192;

// One line on the single-instance socket, without its line end:
//   "show TITLE"                  a second start asks the copy to show itself
//   "refresh"                     the reminder files changed
//   "balloon MS<TAB>TITLE<TAB>TEXT" (see instance_notice.h)
struct InstanceRequest {
    enum class Kind { Invalid, Show, OtherTitle, Refresh, Balloon };
    Kind kind = Kind::Invalid;
    BalloonNotice notice; // for Kind::Balloon
};

// `title` is the running copy's window title: a show request for another
// title is Kind::OtherTitle, which the copy refuses.
InstanceRequest ParseInstanceRequest(std::string_view line, const std::string& title);

std::string ShowLine(const std::string& title);
std::string RefreshLine();

} // namespace mornbell::platform
