#pragma once

#include "common/ui_bridge.h"
#include "reminders/reminder.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

namespace mornbell::mail {

inline constexpr int kReminderSendAttempts = 10;

// The waits of a reminder's forwarding; tests make them short.
struct ReminderForwardTiming {
    // Between two looks whether the file can be opened for reading and
    // writing (9 looks before, 49 after sending).
    int fileWaitMs = 1000;
    // After failed attempt `attempt` (1-based). Null: the second of the
    // minute times 300 ms, then the milliseconds since start modulo 3 in
    // whole seconds.
    std::function<int(int attempt)> retryPauseMs;
};

// The text sent for a reminder: date, time (or all day), title and as much
// of the description as `maxChars` (UTF-8 characters, 0: no limit) leaves.
std::string ReminderForwardText(const reminders::CReminder& record, int maxChars);

struct ReminderForwardResult {
    bool sent = false;
    int attempts = 0;
    bool marked = false;
    std::string reason; // why it was not sent; empty when it was
};

// Forwards moment `moment` (1 or 2) of the reminder in `path` on the calling
// thread: asks, sends with up to ten attempts, and marks the moment as
// forwarded after a send (when the record is unchanged meanwhile) or a No.
// At shutdown an open question neither sends nor marks.
ReminderForwardResult ForwardReminderMoment(UiBridge& ui, const std::string& path, int moment,
                                            const ReminderForwardTiming& timing = {});

// The queue of due moments and its worker.
class ReminderForwarder {
public:
    explicit ReminderForwarder(UiBridge& ui, ReminderForwardTiming timing = {})
        : ui_(ui), timing_(std::move(timing)) {}

    // Queues a moment that the reminder page found due (it is listed as in
    // progress already); true: taken.
    bool Start(int moment, const std::string& path);
    // The worker body: serves the queue until g_stopThreads.
    void Run();
    void Wake();

private:
    UiBridge& ui_;
    ReminderForwardTiming timing_;
    std::mutex mutex_; // guards queue_
    std::condition_variable wake_;
    std::deque<std::pair<int, std::string>> queue_;
};

} // namespace mornbell::mail
