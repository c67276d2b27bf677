/*
 * Lets account checks overlap by putting what they share in order. Host calls pass through one
 * mutex, questions to the user wait for a turn, and counted shares keep g_mailCheckRunning at 1
 * until the last holder lets go. The worker list starts a thread for a check and joins it once its
 * done flag is set; the list has no lock of its own.
 */
#include "mail/check_threads.h"

#include "common/app_state.h"

#include <chrono>
#include <system_error>

namespace mornbell::mail {

bool SerialCheckHost::MailPageVisible() {
    std::lock_guard lock(mutex_);
    return host_.MailPageVisible();
}

bool SerialCheckHost::MainWindowVisible() {
    std::lock_guard lock(mutex_);
    return host_.MainWindowVisible();
}

void SerialCheckHost::RestoreMailTab() {
    std::lock_guard lock(mutex_);
    host_.RestoreMailTab();
}

void SerialCheckHost::Beep() {
    std::lock_guard lock(mutex_);
    host_.Beep();
}

void SerialCheckHost::PlayWave(const std::string& path) {
    std::lock_guard lock(mutex_);
    host_.PlayWave(path);
}

void SerialCheckHost::StartReader(const std::string& path, const std::string& parameters) {
    std::lock_guard lock(mutex_);
    host_.StartReader(path, parameters);
}

void SerialCheckHost::ShowMailIcon(const std::string& tooltip) {
    std::lock_guard lock(mutex_);
    host_.ShowMailIcon(tooltip);
}

void SerialCheckHost::AnnounceByCharacter() {
    std::lock_guard lock(mutex_);
    host_.AnnounceByCharacter();
}

void SerialCheckHost::QueueBalloon(const MailAccount& account, const std::string& title,
                                   const std::string& text, unsigned durationMs) {
    std::lock_guard lock(mutex_);
    host_.QueueBalloon(account, title, text, durationMs);
}

void SerialCheckHost::Announced(const MailAccount& account,
                                const std::vector<MessageRecord>& fresh) {
    std::lock_guard lock(mutex_);
    host_.Announced(account, fresh);
}

// The turn is the asking_ flag rather than the mutex, so threads that wait can still wake and test
// g_stopThreads while a box is open.
int PromptTurns::ask(const UiPrompt& prompt) {
    {
        std::unique_lock lock(mutex_);
        while (asking_) {
            if (g_stopThreads != 0) {
                return prompt.cancelAnswer;
            }
            // Shutdown sets a flag without notifying: look again now and then.
            turn_.wait_for(lock, std::chrono::milliseconds(100));
        }
        asking_ = true;
    }
    int answer = bridge_.ask(prompt);
    {
        std::lock_guard lock(mutex_);
        asking_ = false;
    }
    turn_.notify_one();
    return answer;
}

namespace {

std::mutex g_runningMutex; // guards g_runningShares and the flag's changes
int g_runningShares = 0;

} // namespace

RunningShare::RunningShare() {
    std::lock_guard lock(g_runningMutex);
    ++g_runningShares;
    g_mailCheckRunning = 1;
}

// held_ turns a second call into a no-op, so the destructor does not count down again after an
// early release. With two overlapping checks the count goes 2, 1, 0 and the flag drops only at 0.
// Both change under one lock, or a new share's 1 could be overwritten by a 0.
void RunningShare::Release() {
    if (!held_) {
        return;
    }
    held_ = false;
    std::lock_guard lock(g_runningMutex);
    if (--g_runningShares == 0) {
        g_mailCheckRunning = 0;
    }
}

bool CheckWorkers::Running(const std::string& mailbox) {
    Reap();
    for (const Worker& w : workers_) {
        if (w.mailbox == mailbox) {
            return true;
        }
    }
    return false;
}

void CheckWorkers::Start(const std::string& mailbox, std::function<void()> fn) {
    Worker w;
    w.mailbox = mailbox;
    w.done = std::make_shared<std::atomic<bool>>(false);
    try {
        w.thread = std::thread([fn, done = w.done] {
            fn();
            *done = true;
        });
    } catch (const std::system_error&) {
        // fn has finished when Start returns, so no worker is recorded and Running does not report
        // one.
        fn();
        return;
    }
    workers_.push_back(std::move(w));
}

void CheckWorkers::Reap() {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (*it->done) {
            // Needed before the erase: destroying a std::thread that is still joinable ends the
            // program.
            it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

void CheckWorkers::JoinAll() {
    for (Worker& w : workers_) {
        w.thread.join();
    }
    workers_.clear();
}

} // namespace mornbell::mail
