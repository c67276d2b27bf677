/*
 * Loads the kill list and the exemptions from the settings into one KillerRules and applies them
 * to windows. FirstMatch and BigWindowSpared are the single tests the engine uses; Judge runs the
 * tests in a row and names the first one that decides. The interval and the stored count of closed
 * windows are worked out here too.
 */
#include "popupkiller/killer_rules.h"

#include "common/settings_key.h"
#include "popupkiller/browser_classes.h"
#include "popupkiller/title_trim.h"

#include <algorithm>
#include <mutex>

namespace mornbell::popupkiller {

bool ReadKillerRules(KillerRules& rules) {
    // Filled aside and moved over at the end, so a failure leaves the caller's rules as they were.
    KillerRules fresh;
    if (!ReadKillList(fresh.entries)) {
        return false;
    }
    CSettingsKey key;
    if (key.OpenOrCreate(Hive::CurrentUser, kWindowsToKillKey) == 0) {
        return false;
    }
    fresh.keyEnabled = key.Number("TEMP_disable_key_enabled") != 0;
    fresh.key = HoldKeyFromSetting(key.Number("TEMP_disable_key"));
    fresh.bigEnabled = key.Number("Dont_kill_big_window_enable") != 0;
    fresh.bigOr = key.Number("Dont_kill_big_window_or") != 0;
    fresh.bigWidth = key.Number("Dont_kill_big_window_x");
    fresh.bigHeight = key.Number("Dont_kill_big_window_y");
    rules = std::move(fresh);
    return true;
}

platform::HoldKey HoldKeyFromSetting(long value) {
    switch (value) {
    case 0:
        return platform::HoldKey::Alt;
    case 1:
        return platform::HoldKey::Ctrl;
    default:
        return platform::HoldKey::Shift;
    }
}

const KillEntry* FirstMatch(const KillerRules& rules, const std::string& trimmedTitle) {
    for (const KillEntry& e : rules.entries) {
        if (EntryMatches(e, trimmedTitle)) {
            // The pointer leads into rules.entries and holds only until those change.
            return &e;
        }
    }
    return nullptr;
}

bool BigWindowSpared(const KillerRules& rules, const platform::ForeignWindow& w) {
    if (!rules.bigEnabled) {
        return false;
    }
    // The limits themselves do not count as big: with 800 and 600, a window of 801 x 600 is wide
    // but not high, so "or" spares it and "and" does not.
    bool wide = w.width > rules.bigWidth;
    bool high = w.height > rules.bigHeight;
    return rules.bigOr ? (wide || high) : (wide && high);
}

Verdict Judge(const platform::ForeignWindow& w, const std::vector<std::string>& classes,
              const KillerRules& rules) {
    Verdict v;
    v.trimmed = TrimTitle(w.title);
    v.browser = IsBrowserWindow(w, classes);
    if (w.own) {
        v.reason = "own window";
        return v;
    }
    if (!v.browser) {
        v.reason = "not a browser window";
        return v;
    }
    if (v.trimmed.empty()) {
        v.reason = "empty title";
        return v;
    }
    const KillEntry* e = FirstMatch(rules, v.trimmed);
    if (!e) {
        v.reason = "no entry matches";
        return v;
    }
    // Set before the last two tests, so a window that is left open for them still reports its
    // entry.
    v.entry = StoredForm(e->text, e->exact);
    if (BigWindowSpared(rules, w)) {
        v.reason = "big window";
        return v;
    }
    if (!w.deleteProtocol) {
        v.reason = "no delete protocol";
        return v;
    }
    v.close = true;
    v.reason = "entry " + e->name;
    return v;
}

int64_t IntervalMs(long howOften) {
    constexpr int64_t kHour = 3600 * 1000;
    int64_t seconds = howOften < 1 ? 4 : static_cast<int64_t>(howOften);
    // Capped in seconds before multiplying, so a huge setting cannot overflow: 0 gives 4000, 7200
    // gives 3600000.
    return std::min(seconds, kHour / 1000) * 1000;
}

bool AddToKilledCount() {
    static std::mutex counter;
    std::lock_guard lock(counter);
    CSettingsKey key;
    if (key.OpenOrCreate(Hive::CurrentUser, kWindowsToKillKey) == 0) {
        return false;
    }
    // A negative stored count starts again from 0, so -5 becomes 1.
    long long n = std::max(0L, key.Number(kKilledValue));
    return key.WriteString(kKilledValue, std::to_string(n + 1)) != 0;
}

} // namespace mornbell::popupkiller
