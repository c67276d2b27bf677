#pragma once

#include "common/ui_bridge.h"
#include "mail/mail_check.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace mornbell::mail {

// What lets accounts be checked at the same time, each on its own
// short-lived thread, so that a slow server holds up only its own account.

// The host as the check threads see it: one call at a time. Host calls only
// post to the UI thread and never block, so the lock is never held for long.
class SerialCheckHost final : public MailCheckHost {
public:
    explicit SerialCheckHost(MailCheckHost& host) : host_(host) {}
    bool MailPageVisible() override;
    bool MainWindowVisible() override;
    void RestoreMailTab() override;
    void Beep() override;
    void PlayWave(const std::string& path) override;
    void StartReader(const std::string& path, const std::string& parameters) override;
    void ShowMailIcon(const std::string& tooltip) override;
    void AnnounceByCharacter() override;
    void QueueBalloon(const MailAccount& account, const std::string& title, const std::string& text,
                      unsigned durationMs) override;
    void Announced(const MailAccount& account, const std::vector<MessageRecord>& fresh) override;

private:
    MailCheckHost& host_;
    std::mutex mutex_;
};

// The boxes of the check threads, one after the other in the order asked:
// boxes of several accounts would otherwise nest, and the first could not
// return before the last was closed. A thread waits for its turn without a
// lock held across any box, and at shutdown gets the prompt's cancel answer
// instead of a turn.
class PromptTurns final : public UiBridge {
public:
    explicit PromptTurns(UiBridge& bridge) : bridge_(bridge) {}
    void post(std::function<void()> fn) override { bridge_.post(std::move(fn)); }
    int ask(const UiPrompt& prompt) override;

private:
    UiBridge& bridge_;
    std::mutex mutex_; // guards asking_
    std::condition_variable turn_;
    bool asking_ = false;
};

// g_mailCheckRunning for checks that overlap: it is 1 while at least one
// share is held.
class RunningShare {
public:
    RunningShare();
    ~RunningShare() { Release(); }
    RunningShare(const RunningShare&) = delete;
    RunningShare& operator=(const RunningShare&) = delete;
    // Gives the share back early (before the announcement's boxes).
    void Release();

private:
    bool held_ = true;
};

// The short-lived check threads, by mailbox. Used from one thread only (the
// check thread, or the one-shot pass).
class CheckWorkers {
public:
    ~CheckWorkers() { JoinAll(); }
    // A check of that mailbox is still under way.
    bool Running(const std::string& mailbox);
    // Runs fn on a thread of its own; on the caller's thread when no thread
    // can be made.
    void Start(const std::string& mailbox, std::function<void()> fn);
    // Joins the threads that have ended.
    void Reap();
    // Waits for every thread; they end promptly once g_stopThreads is set.
    void JoinAll();

private:
    struct Worker {
        std::string mailbox;
        std::shared_ptr<std::atomic<bool>> done;
        std::thread thread;
    };
    std::list<Worker> workers_;
};

} // namespace mornbell::mail
