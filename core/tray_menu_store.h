#pragma once

#include <string>
#include <vector>

namespace mornbell {

// Command identifiers of the tray menu. The numbers are stored under
// TrayMenu, so they are part of the stored format.
enum TrayCommand : int {
    kTraySeparator = 0,
    kTrayExit = 32771,
    kTrayHide = 32772,
    kTrayRestore = 32773,
    kTrayAbout = 32774,
    kTrayConfiguration = 32775,
    kTrayLock = 32776,
    kTrayPause = 32777,
    kTrayReportBug = 32779,
    kTrayTellFriends = 32780,
    kTrayKillAll = 32781,
    kTrayCheckMail = 32782,
    kTrayCustomize = 32783,
    kTrayCalendar = 32784,
    kTrayDeleteReminders = 32785,
};

// Language line of a command's caption (the pause entry's "paused" caption
// is 322); 911 for the separator; 0 for an unknown number.
int TrayCaptionLine(int command);

// The commands that the user may place in the configurable part, in the
// order the customisation page offers them.
const std::vector<int>& ConfigurableTrayCommands();
bool IsConfigurableTrayCommand(int command);

// The entries written when the TrayMenu key is missing.
const std::vector<int>& DefaultTrayMenu();

// The reading rules of the stored list: values "0_ID", "1_ID", ... read in
// order until the first missing one, at most 100; a number that is no
// command is skipped; an empty or non-numeric entry is a
// separator. `lookup` returns false when the value is missing.
inline constexpr int kTrayMenuMaxEntries = 100;
template <class Lookup> std::vector<int> ReadTrayMenuEntries(Lookup lookup);

// Parses one stored entry: the command, or -1 when it is to be skipped.
int ParseTrayMenuEntry(const std::string& text);

// The stored list from the settings store; writes the defaults first when
// the key does not exist. Empty when the key cannot be created.
std::vector<int> LoadTrayMenu();

// Replaces the stored list; entries beyond the new list are removed. Returns
// 1 on success.
int SaveTrayMenu(const std::vector<int>& entries);

// Deletes the key and writes the defaults.
int ResetTrayMenu();

// The name of the n-th stored value.
std::string TrayMenuValueName(int index);

template <class Lookup> std::vector<int> ReadTrayMenuEntries(Lookup lookup) {
    std::vector<int> out;
    for (int i = 0; i < kTrayMenuMaxEntries; ++i) {
        std::string text;
        if (!lookup(TrayMenuValueName(i), text)) {
            break;
        }
        int command = ParseTrayMenuEntry(text);
        if (command >= 0) {
            out.push_back(command);
        }
    }
    return out;
}

} // namespace mornbell
