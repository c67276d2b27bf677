#pragma once

#include "notify/balloon_request.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace mornbell::notify {

// How many balloons may wait at once. Each is shown for up to a minute, so
// more would not be seen anyway.
inline constexpr size_t kBalloonQueueLimit = 32;

// The first-in, first-out list of balloons waiting to be shown. Any thread
// may queue; the UI thread serves it every two seconds. Balloons never
// overlap: the next one is shown only after the previous one's duration.
class BalloonQueue {
public:
    // A newer request that waits for the mail check replaces the older one.
    // A full queue refuses the new request (false) rather than dropping an
    // older one: those waiting were asked first, and a refused sender can be
    // told so (the instance socket answers "no").
    bool Queue(BalloonRequest request);

    // The request to show now, if any: the queue is not empty, `nowSeconds`
    // is past the time the last balloon allowed, and the first request is
    // not held back by a running mail check.
    std::optional<BalloonRequest> Serve(int64_t nowSeconds, bool mailCheckRunning);

    // The next request may be shown from `nowSeconds` on (the one just
    // served was not shown as a balloon).
    void AllowNext(int64_t nowSeconds);

    size_t Size() const;
    // How many more requests it takes now.
    size_t Room() const;

    // Drops the waiting requests that `match` picks; how many went.
    size_t Withdraw(const std::function<bool(const BalloonRequest&)>& match);

private:
    mutable std::mutex lock_; // guards requests_ and nextAllowed_
    std::deque<BalloonRequest> requests_;
    std::optional<int64_t> nextAllowed_;
};

// The process-wide queue.
BalloonQueue& ProcessBalloonQueue();

// Where a request anchored at the tray icon points instead when the user has
// chosen a fixed point (_SETUP_OGOLNE_BALLOON_DONT_USE_STANDARD_TRICKS).
struct BalloonAnchorSetting {
    bool useFixedPoint = false;
    BalloonPoint point;
};
BalloonAnchorSetting ReadBalloonAnchorSetting();
void WriteBalloonAnchorSetting(const BalloonAnchorSetting& setting);
BalloonPoint ResolveQueuedAnchor(BalloonPoint anchor, const BalloonAnchorSetting& setting);

// Queues a balloon on the process-wide queue, with the fixed anchor point
// applied; false when the queue is full. Safe from any thread.
bool QueueBalloon(const std::string& title, const std::string& text, bool waitForMailCheck,
                  BalloonPoint anchor, uint32_t durationMs, int icon, uint32_t options,
                  const std::string& link = "", const BalloonOrigin& origin = {});

} // namespace mornbell::notify
