// The Chores plug-in: a to-do tab over the task files of Plugins/Chores_plugin_/
// and a background check that announces overdue tasks.
#include "common/own_lines.h"
#include "plugins/chores/chores_tasks.h"
#include "plugins/chores/ui/chores_page.h"
#include "plugins/mornbell_plugin.h"

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

// Must stand after the Qt includes, because the note's Qt version expands to QT_VERSION at this
// place.
MORNBELL_PLUGIN_NOTE("Chores", "1.0")

using namespace mornbell;
using namespace mornbell::chores;

namespace {

constexpr int kCheckSeconds = 30;
constexpr uint32_t kBalloonMs = 15000;

// Stays null until MornbellSetHostPP accepts a host; the start of the checker and CreatePP test
// it.
const MornbellHost* g_host = nullptr;
// Set before the checker thread starts, which then reads it without a lock.
std::string g_folder;
// Becomes null by itself when the host deletes its page and the widget with it.
QPointer<ChoresPage> g_page;

// Written on the UI thread and read by the checker, hence atomic.
std::atomic<bool> g_paused{false};
std::mutex g_checkLock; // guards g_stopCheck
std::condition_variable g_checkWake;
bool g_stopCheck = false;
std::thread g_checker;

std::string FillTwo(std::string pattern, const std::string& first, const std::string& second) {
    for (const std::string* value : {&first, &second}) {
        size_t at = pattern.find("%s");
        if (at != std::string::npos) {
            pattern.replace(at, 2, *value);
        }
    }
    return pattern;
}

std::string DueText(uint32_t due) {
    std::time_t t = due;
    std::tm local{};
    // This runs on the checker thread; localtime would share one static buffer with the other
    // threads.
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M", &local);
    return text;
}

void CheckLoop() {
    // Lives outside the loop so that one announcer sees the loads of all passes.
    OverdueAnnouncer announcer;
    std::unique_lock<std::mutex> lock(g_checkLock);
    while (!g_stopCheck && g_host->Stopping() == 0) {
        // Either pause, the plug-in's own or the host's, skips the check; the thread still wakes
        // to look again.
        if (!g_paused && g_host->Paused() == 0) {
            // Reading files and queueing balloons happen without the lock, so the UI thread does
            // not wait for them to take it.
            lock.unlock();
            int64_t now = std::time(nullptr);
            for (const TaskFile& f : announcer.Take(LoadTasks(g_folder), now)) {
                std::string text = FillTwo(g_host->LanguageLine(kLineChoresOverdue),
                                           f.task.m_strTaskTitle, DueText(f.task.m_tDue));
                g_host->QueueBalloon(g_host->LanguageLine(kLineChoresTitle), text.c_str(),
                                     kBalloonMs);
            }
            lock.lock();
        }
        g_checkWake.wait_for(lock, std::chrono::seconds(kCheckSeconds));
    }
}

} // namespace

MORNBELL_PLUGIN_EXPORT void MornbellSetHostPP(const MornbellHost* host) {
    // A larger struct is accepted, a smaller one would lack fields read here. After a refusal
    // g_host stays null, no thread starts and CreatePP returns 0.
    if (host != nullptr && host->size >= sizeof(MornbellHost) && host->abi == MORNBELL_PLUGIN_ABI) {
        g_host = host;
        g_folder = reminders::TaskFolderFor(host->programFolder);
    }
}

MORNBELL_PLUGIN_EXPORT const char* OnGetYourNamePP() {
    return "Chores";
}

MORNBELL_PLUGIN_EXPORT const char* OnGetYourIconPP() {
    return "Chores_plugin_/chores.svg";
}

MORNBELL_PLUGIN_EXPORT int OnGetYourName_LineInTxtFile() {
    return kLineChoresTitle;
}

MORNBELL_PLUGIN_EXPORT int OnGetYourShortName_LineInTxtFile() {
    return kLineChoresTitle;
}

MORNBELL_PLUGIN_EXPORT float OnGetYour_Version() {
    return 1.0f;
}

MORNBELL_PLUGIN_EXPORT void OnStartYourBackgroundActivityPP() {
    // A second call while the thread is joinable starts no second checker.
    if (g_host != nullptr && !g_checker.joinable()) {
        g_checker = std::thread(CheckLoop);
    }
}

MORNBELL_PLUGIN_EXPORT void OnPauseAllBackgroundActivityPP() {
    g_paused = true;
}

MORNBELL_PLUGIN_EXPORT void OnResumeAllBackgroundActivityPP() {
    g_paused = false;
    // Ends a wait in progress, which could otherwise last up to 30 seconds.
    g_checkWake.notify_all();
}

MORNBELL_PLUGIN_EXPORT void OnExitPP() {
    {
        std::lock_guard<std::mutex> guard(g_checkLock);
        g_stopCheck = true;
    }
    g_checkWake.notify_all();
    // The thread must be joined before g_checker is destroyed: destroying a joinable std::thread
    // ends the program.
    if (g_checker.joinable()) {
        g_checker.join();
    }
}

MORNBELL_PLUGIN_EXPORT int CreatePP(int, int, const MornbellPage* page) {
    if (g_host == nullptr || page == nullptr || page->size < sizeof(MornbellPage) ||
        page->page == nullptr) {
        return 0;
    }
    // The host page becomes the Qt parent and owns the widget, so nothing here deletes it.
    g_page = new ChoresPage(g_host, g_folder, static_cast<QWidget*>(page->page));
    return 1;
}

MORNBELL_PLUGIN_EXPORT void OnSetActivatePP() {
    if (!g_page.isNull()) {
        // Picks up changes made to the task files while another tab was in front.
        g_page->Reload();
    }
}
