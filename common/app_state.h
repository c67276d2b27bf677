#pragma once

#include <atomic>
#include <string>

namespace mornbell {

// Process-wide flags: one writer (the UI thread), polling readers.
extern std::atomic<int> g_stopThreads;      // set when the main window goes away
extern std::atomic<int> g_pauseBackground;  // pause all background activity
extern std::atomic<int> g_mailCheckRunning; // a mail check is under way
extern std::atomic<int> g_noInternet;       // the last connection check failed

// Tray icons and the main window (written on the UI thread).
extern std::atomic<int> g_mailIconProtect; // a click on the mail icon leaves it
extern std::atomic<int> g_mailIconVisible; // the mail icon is in the tray
extern std::atomic<int> g_showDateIcon;    // the principal icon shows today's date
extern std::atomic<int> g_accessUnlocked;  // the security lock has let the user in

// Set during start-up, read-only afterwards.
extern std::string g_remindersFolder; // program folder + "Reminders/"
extern std::string g_productTitle;    // "Mornbell 1.3" or "Mornbell"

// The reminders folder below a program (install) folder, spelt as it exists
// on disk, ending in '/'. The program and mornbellctl both use this rule.
std::string RemindersFolderFor(const std::string& programFolder);
// The archive folder below a reminders folder, ending in '/'.
std::string ArchiveFolderFor(const std::string& remindersFolder);

} // namespace mornbell
