#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// A message to write in the running copy's quick send window (mornbellctl
// mail compose): "compose TO<TAB>CC<TAB>SUBJECT<TAB>BODY[<TAB>PATH]...",
// escaped as a balloon is. It has to fit one request line.
struct ComposeNotice {
    std::string to;
    std::string cc;
    std::string subject;
    std::string body;
    std::vector<std::string> attachments; // absolute paths
};

inline constexpr size_t kComposeAttachmentLimit = 20;

// Empty when the notice does not fit a request line or holds what a field
// may not (the error says which).
std::string EncodeComposeNotice(const ComposeNotice& notice, std::string& error);
bool DecodeComposeNotice(const std::string& line, ComposeNotice& notice);

} // namespace mornbell::platform
