/*
 * Keeps the configurable tray menu in the settings store as numbered values, one command to each.
 * Loading passes the stored texts through ParseTrayMenuEntry, which accepts just the numbers that
 * TrayCaptionLine knows. Saving and resetting share WriteEntries, which only adds and overwrites,
 * so each of them removes surplus values in its own way.
 */
#include "core/tray_menu_store.h"

#include "common/number_text.h"
#include "common/settings_key.h"

#include <algorithm>

namespace mornbell {

// The 0 also serves as the validity test in ParseTrayMenuEntry: a new command without a case here
// would be dropped from the menu on loading.
int TrayCaptionLine(int command) {
    switch (command) {
    case kTraySeparator:
        return 911;
    case kTrayExit:
        return 22;
    case kTrayHide:
        return 56;
    case kTrayRestore:
        return 55;
    case kTrayAbout:
        return 57;
    case kTrayConfiguration:
        return 86;
    case kTrayLock:
        return 297;
    case kTrayPause:
        return 321;
    case kTrayReportBug:
        return 430;
    case kTrayTellFriends:
        return 475;
    case kTrayKillAll:
        return 545;
    case kTrayCheckMail:
        return 903;
    case kTrayCustomize:
        return 906;
    case kTrayCalendar:
        return 904;
    case kTrayDeleteReminders:
        return 16;
    default:
        return 0;
    }
}

const std::vector<int>& ConfigurableTrayCommands() {
    static const std::vector<int> list = {kTrayExit,        kTrayAbout,          kTrayReportBug,
                                          kTrayTellFriends, kTrayCheckMail,      kTrayCustomize,
                                          kTrayCalendar,    kTrayDeleteReminders};
    return list;
}

bool IsConfigurableTrayCommand(int command) {
    const auto& list = ConfigurableTrayCommands();
    // The separator is allowed although it isn't in the list of offered commands.
    return command == kTraySeparator || std::find(list.begin(), list.end(), command) != list.end();
}

const std::vector<int>& DefaultTrayMenu() {
    static const std::vector<int> list = {kTrayTellFriends, kTrayReportBug, kTrayAbout,
                                          kTrayCustomize,   kTraySeparator, kTrayDeleteReminders,
                                          kTrayExit};
    return list;
}

std::string TrayMenuValueName(int index) {
    return std::to_string(index) + "_ID";
}

int ParseTrayMenuEntry(const std::string& text) {
    long value = ParseLeadingNumber(text);
    // The range is checked before the cast, since 4294967296 would narrow to 0 and pass as a
    // separator. "32771" is accepted, while "32778" has no caption and gives -1.
    if (value < 0 || value > 0x7fffffff || TrayCaptionLine(static_cast<int>(value)) == 0) {
        return -1;
    }
    return static_cast<int>(value);
}

namespace {

// Stops at the first failed write, leaving the earlier entries written; values numbered beyond the
// list are not touched.
int WriteEntries(const std::vector<int>& entries) {
    CSettingsKey key;
    if (!key.OpenOrCreate(Hive::CurrentUser, kTrayMenuKey)) {
        return 0;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!key.WriteString(TrayMenuValueName(static_cast<int>(i)), std::to_string(entries[i]))) {
            return 0;
        }
    }
    return 1;
}

} // namespace

std::vector<int> LoadTrayMenu() {
    // Defaults are written only when the key is missing. A key that exists without entries loads
    // as an empty menu.
    if (!CSettingsKey::KeyExists(Hive::CurrentUser, kTrayMenuKey) &&
        !WriteEntries(DefaultTrayMenu())) {
        return {};
    }
    CSettingsKey key;
    if (!key.Open(Hive::CurrentUser, kTrayMenuKey)) {
        return {};
    }
    return ReadTrayMenuEntries([&key](const std::string& name, std::string& text) {
        return key.ReadString(name, text, kValueCapacity) != 0;
    });
}

int SaveTrayMenu(const std::vector<int>& entries) {
    // The new list is written over the old one before the surplus entries go,
    // so that a failed write never leaves the menu empty.
    if (!WriteEntries(entries)) {
        return 0;
    }
    CSettingsKey key;
    if (!key.Open(Hive::CurrentUser, kTrayMenuKey)) {
        return 0;
    }
    std::vector<std::string> names;
    key.ListValueNames(names);
    std::vector<std::string> keep;
    for (size_t i = 0; i < entries.size(); ++i) {
        keep.push_back(TrayMenuValueName(static_cast<int>(i)));
    }
    // The first surplus entry goes first: reading stops at the gap.
    key.DeleteValue(TrayMenuValueName(static_cast<int>(entries.size())));
    // Going from 7 entries to 4, "4_ID" is deleted above and this loop removes "5_ID" and "6_ID",
    // along with any other value name not in the new list.
    for (const std::string& name : names) {
        if (std::find(keep.begin(), keep.end(), name) == keep.end()) {
            key.DeleteValue(name);
        }
    }
    return 1;
}

int ResetTrayMenu() {
    // Deleting the key first clears entries beyond the defaults, which WriteEntries would leave
    // behind.
    CSettingsKey::DeleteKey(Hive::CurrentUser, kTrayMenuKey);
    return WriteEntries(DefaultTrayMenu());
}

} // namespace mornbell
