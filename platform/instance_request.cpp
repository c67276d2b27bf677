/*
 * Turns one request line into an InstanceRequest and builds the lines a sender writes, both from
 * the same constants, so the two ends agree on the wording. ParseInstanceRequest tries the
 * keywords in turn and hands what is left to the balloon and compose decoders; a line that nothing
 * accepts stays Kind::Invalid. The builders that take a restricted argument return an empty string
 * for a value the parser would refuse. No state is kept between calls.
 */
#include "platform/instance_request.h"

namespace mornbell::platform {
namespace {

// The prefixes that take an argument end in a space, which is part of the match: "show" alone is
// no show request. The words without one must be the whole line, so "refresh now" is refused.
constexpr std::string_view kShow = "show ";
constexpr std::string_view kRefresh = "refresh";
constexpr std::string_view kLock = "lock";
constexpr std::string_view kQuit = "quit";
constexpr std::string_view kChanged = "changed ";
constexpr std::string_view kSetup = "setup ";
constexpr std::string_view kAssistant = "assistant ";

struct AreaName {
    unsigned area;
    std::string_view name;
};
constexpr AreaName kAreas[] = {
    {kChangedAccounts, "accounts"},
    {kChangedFilters, "filters"},
    {kChangedSettings, "settings"},
    {kChangedKillList, "killlist"},
};

} // namespace

InstanceRequest ParseInstanceRequest(std::string_view line, const std::string& title) {
    InstanceRequest r;
    // Checked before the decoders, which each get a copy of the line.
    if (line.size() > kRequestLineLimit) {
        return r;
    }
    if (line.starts_with(kShow)) {
        r.kind = line.substr(kShow.size()) == title ? InstanceRequest::Kind::Show
                                                    : InstanceRequest::Kind::OtherTitle;
    } else if (line == kRefresh) {
        r.kind = InstanceRequest::Kind::Refresh;
    } else if (line == kLock) {
        r.kind = InstanceRequest::Kind::Lock;
    } else if (line == kQuit) {
        r.kind = InstanceRequest::Kind::Quit;
    } else if (line.starts_with(kChanged)) {
        // The names differ, so at most one row matches; an unknown name leaves the kind Invalid.
        for (const AreaName& a : kAreas) {
            if (line.substr(kChanged.size()) == a.name) {
                r.kind = InstanceRequest::Kind::Changed;
                r.changed = a.area;
            }
        }
    } else if (line.starts_with(kSetup)) {
        std::string_view number = line.substr(kSetup.size());
        // The size test comes first, so number[0] exists. "3" gives '3' - '0' = 3, while "", "03"
        // and "6" stay Invalid.
        if (number.size() == 1 && number[0] >= '0' + kFirstSetupRequest &&
            number[0] <= '0' + kLastSetupRequest) {
            r.kind = InstanceRequest::Kind::Setup;
            r.setupRequest = number[0] - '0';
        }
    } else if (line.starts_with(kAssistant)) {
        std::string_view script = line.substr(kAssistant.size());
        if (script == "test" || script == "mail") {
            r.kind = InstanceRequest::Kind::Assistant;
            r.assistantScript = std::string(script);
        }
    } else if (DecodeBalloonNotice(std::string(line), r.notice)) {
        r.kind = InstanceRequest::Kind::Balloon;
    } else if (DecodeComposeNotice(std::string(line), r.compose)) {
        r.kind = InstanceRequest::Kind::Compose;
    }
    return r;
}

std::string ShowLine(const std::string& title) {
    return std::string(kShow) + title;
}

std::string RefreshLine() {
    return std::string(kRefresh);
}

std::string LockLine() {
    return std::string(kLock);
}

std::string QuitLine() {
    return std::string(kQuit);
}

std::string ChangedLine(unsigned area) {
    // Compares the whole value, so two bits together, such as 0x3, match no row; a sender needs
    // one line per area.
    for (const AreaName& a : kAreas) {
        if (area == a.area) {
            return std::string(kChanged) + std::string(a.name);
        }
    }
    return "";
}

std::string SetupLine(int request) {
    if (request < kFirstSetupRequest || request > kLastSetupRequest) {
        return "";
    }
    return std::string(kSetup) + std::to_string(request);
}

std::string AssistantLine(const std::string& script) {
    if (script != "test" && script != "mail") {
        return "";
    }
    return std::string(kAssistant) + script;
}

} // namespace mornbell::platform
