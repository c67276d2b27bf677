#pragma once

#include <cstdint>
#include <string>

namespace mornbell::platform {

// A balloon that another program of the same user asks the running copy to
// queue (mornbellctl notify balloon). It travels as one line on the
// single-instance socket: "balloon MS<TAB>TITLE<TAB>TEXT", with backslash,
// tab and line breaks escaped.
struct BalloonNotice {
    std::string title;
    std::string text;
    uint32_t durationMs = 5000;
};

inline constexpr size_t kNoticeTitleLimit = 200;
inline constexpr size_t kNoticeTextLimit = 2000;
inline constexpr uint32_t kNoticeDurationLimit = 60000;

// True when the text holds a control character a notice refuses (line
// breaks and tabs are allowed in the text, never in the title).
bool HasControl(const std::string& text, bool allowLineBreaks);
// Empty when the notice breaks a limit (the error says which).
std::string EncodeBalloonNotice(const BalloonNotice& notice, std::string& error);
// False for anything but a well-formed line within the limits.
bool DecodeBalloonNotice(const std::string& line, BalloonNotice& notice);

} // namespace mornbell::platform
