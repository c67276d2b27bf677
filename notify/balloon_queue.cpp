/*
 * Holds balloon requests until they may be shown, one at a time and spaced by their durations.
 * QueueBalloon builds a request, settles its anchor and adds it to the process-wide queue; Serve
 * hands out the front request once the previous one's time is over. One mutex guards both the list
 * and the next allowed time, so callers may be on different threads.
 */
#include "notify/balloon_queue.h"

#include "common/settings_key.h"

#include <algorithm>

namespace mornbell::notify {

// At most one request that waits for the mail check is kept: a newer one drops the older and goes
// to the back. Since this frees a place, it succeeds even when the queue is full; other requests
// are then refused.
bool BalloonQueue::Queue(BalloonRequest request) {
    std::lock_guard<std::mutex> hold(lock_);
    auto older = requests_.end();
    if (request.waitForMailCheck) {
        older = std::find_if(requests_.begin(), requests_.end(),
                             [](const BalloonRequest& r) { return r.waitForMailCheck; });
    }
    if (older == requests_.end() && requests_.size() >= kBalloonQueueLimit) {
        return false;
    }
    if (older != requests_.end()) {
        requests_.erase(older);
    }
    requests_.push_back(std::move(request));
    return true;
}

std::optional<BalloonRequest> BalloonQueue::Serve(int64_t nowSeconds, bool mailCheckRunning) {
    std::lock_guard<std::mutex> hold(lock_);
    // The first call only starts the clock. The comparison below is strict, so a request can go
    // out one second later at the earliest.
    if (!nextAllowed_) {
        nextAllowed_ = nowSeconds;
    }
    if (requests_.empty() || nowSeconds <= *nextAllowed_) {
        return std::nullopt;
    }
    // A waiting request at the front also holds back those behind it, which keeps the order.
    if (requests_.front().waitForMailCheck && mailCheckRunning) {
        return std::nullopt;
    }
    BalloonRequest request = std::move(requests_.front());
    requests_.pop_front();
    // Whole seconds, rounded down: 10500 ms served at 100 sets 110, so the next request can go at
    // 111.
    nextAllowed_ = nowSeconds + request.durationMs / 1000;
    return request;
}

// Replaces the time set by Serve; the next request can then go from nowSeconds + 1.
void BalloonQueue::AllowNext(int64_t nowSeconds) {
    std::lock_guard<std::mutex> hold(lock_);
    nextAllowed_ = nowSeconds;
}

size_t BalloonQueue::Size() const {
    std::lock_guard<std::mutex> hold(lock_);
    return requests_.size();
}

size_t BalloonQueue::Room() const {
    std::lock_guard<std::mutex> hold(lock_);
    // The comparison keeps the unsigned subtraction from wrapping around.
    return requests_.size() < kBalloonQueueLimit ? kBalloonQueueLimit - requests_.size() : 0;
}

// match runs while the lock is held, so it must not call back into this queue, or the thread would
// deadlock.
size_t BalloonQueue::Withdraw(const std::function<bool(const BalloonRequest&)>& match) {
    std::lock_guard<std::mutex> hold(lock_);
    size_t before = requests_.size();
    std::erase_if(requests_, match);
    return before - requests_.size();
}

BalloonQueue& ProcessBalloonQueue() {
    // Created on first use; C++ makes this initialization thread-safe.
    static BalloonQueue queue;
    return queue;
}

BalloonAnchorSetting ReadBalloonAnchorSetting() {
    BalloonAnchorSetting s;
    CSettingsKey root;
    if (!root.Open(Hive::CurrentUser, kSettingsRoot)) {
        return s;
    }
    s.useFixedPoint = root.Number("_SETUP_OGOLNE_BALLOON_DONT_USE_STANDARD_TRICKS") != 0;
    s.point.x = static_cast<int>(root.Number("_SETUP_OGOLNE_BALLOON_cX"));
    s.point.y = static_cast<int>(root.Number("_SETUP_OGOLNE_BALLOON_cY"));
    return s;
}

void WriteBalloonAnchorSetting(const BalloonAnchorSetting& setting) {
    CSettingsKey root;
    if (!root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot)) {
        return;
    }
    // The point is stored even when it is switched off, so the coordinates are kept for later.
    root.WriteString("_SETUP_OGOLNE_BALLOON_DONT_USE_STANDARD_TRICKS",
                     setting.useFixedPoint ? "1" : "0");
    root.WriteString("_SETUP_OGOLNE_BALLOON_cX", std::to_string(setting.point.x));
    root.WriteString("_SETUP_OGOLNE_BALLOON_cY", std::to_string(setting.point.y));
}

// An anchor of 0,0 stands for none given. Without a fixed point it is passed on unchanged.
BalloonPoint ResolveQueuedAnchor(BalloonPoint anchor, const BalloonAnchorSetting& setting) {
    if (anchor.x == 0 && anchor.y == 0 && setting.useFixedPoint) {
        return setting.point;
    }
    return anchor;
}

bool QueueBalloon(const std::string& title, const std::string& text, bool waitForMailCheck,
                  BalloonPoint anchor, uint32_t durationMs, int icon, uint32_t options,
                  const std::string& link, const BalloonOrigin& origin) {
    BalloonRequest r;
    r.title = title;
    r.text = text;
    r.waitForMailCheck = waitForMailCheck;
    // Resolved when queued, so a later change of the setting doesn't move balloons already
    // waiting.
    r.anchor = ResolveQueuedAnchor(anchor, ReadBalloonAnchorSetting());
    r.durationMs = durationMs;
    r.icon = icon;
    r.options = options | kBalloonDeleteThis;
    r.link = link;
    r.origin = origin;
    return ProcessBalloonQueue().Queue(std::move(r));
}

} // namespace mornbell::notify
