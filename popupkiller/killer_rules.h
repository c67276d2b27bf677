#pragma once

#include "platform/foreign_windows.h"
#include "popupkiller/kill_list.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mornbell::popupkiller {

// The kill list and the exemptions, as the engine reads them together.
struct KillerRules {
    std::vector<KillEntry> entries;
    bool keyEnabled = false;
    platform::HoldKey key = platform::HoldKey::Alt;
    bool bigEnabled = false;
    bool bigOr = false;
    long bigWidth = 0;
    long bigHeight = 0;
};

// False when the settings key can neither be opened nor created.
bool ReadKillerRules(KillerRules& rules);

// TEMP_disable_key: 0 Alt, 1 Ctrl, anything else Shift.
platform::HoldKey HoldKeyFromSetting(long value);

// The first entry that the trimmed title matches, or null.
const KillEntry* FirstMatch(const KillerRules& rules, const std::string& trimmedTitle);

// The big-window rule, when enabled: "or" spares a window wider or higher
// than the limits, "and" one that is both.
bool BigWindowSpared(const KillerRules& rules, const platform::ForeignWindow& w);

// What a pass would do with one window, the held key and the spared windows
// left aside: for the engine, the tab's list and mornbellctl.
struct Verdict {
    bool browser = false;
    std::string trimmed;
    std::string entry; // the stored form of the matching entry
    bool close = false;
    std::string reason;
};
Verdict Judge(const platform::ForeignWindow& w, const std::vector<std::string>& classes,
              const KillerRules& rules);

// HOW_OFTEN in milliseconds: 4 s below 1, at most one hour.
int64_t IntervalMs(long howOften);

// The value name of the counter and its update: read, add one, write back.
inline constexpr const char* kKilledValue = "NO_OF_KILLED";
bool AddToKilledCount();

} // namespace mornbell::popupkiller
