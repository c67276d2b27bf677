/*
 * Holds the process-wide flags with their starting values, and builds the folder names that other
 * code appends file names to. Of the flags only g_showDateIcon starts on.
 */
#include "common/app_state.h"

#include "common/path_case.h"

namespace mornbell {

std::atomic<int> g_stopThreads{0};
std::atomic<int> g_pauseBackground{0};
std::atomic<int> g_mailCheckRunning{0};
std::atomic<int> g_noInternet{0};
std::atomic<int> g_mailIconProtect{0};
std::atomic<int> g_mailIconVisible{0};
std::atomic<int> g_showDateIcon{1};
std::atomic<int> g_accessUnlocked{0};
std::string g_remindersFolder;
std::string g_productTitle = "Mornbell";

std::string RemindersFolderFor(const std::string& programFolder) {
    // ResolveName supplies the spelling; the slash is added afterwards.
    return ResolveName(programFolder, "Reminders") + "/";
}

std::string ArchiveFolderFor(const std::string& remindersFolder) {
    return ResolveName(remindersFolder, "Old_Reminders") + "/";
}

} // namespace mornbell
