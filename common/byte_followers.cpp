/*
 * Hands a growing byte range to several threads at once. Publish moves a shared end mark under the
 * lock, and each thread loops in Follow, passing its callback whatever lies between its own mark
 * and that end. Finish releases the last short stretch and joins the threads, so Publish must come
 * before it.
 */
#include "common/byte_followers.h"

namespace mornbell {
namespace {

constexpr size_t kWakeStretch = 256u << 10;

} // namespace

ByteFollowers::ByteFollowers(std::vector<Follower> followers) {
    tracks_.resize(followers.size());
    for (size_t i = 0; i < followers.size(); ++i) {
        tracks_[i].fn = std::move(followers[i]);
    }
    // Each thread keeps a reference to its Track, so the vector must have its final size before
    // the first one starts.
    for (Track& t : tracks_) {
        t.thread = std::thread([this, &t] { Follow(t); });
    }
}

void ByteFollowers::Follow(Track& track) {
    std::unique_lock<std::mutex> lock(lock_);
    while (true) {
        more_.wait(lock, [&] { return done_ || track.seen < published_; });
        if (track.seen == published_) {
            return;
        }
        size_t from = track.seen;
        size_t n = published_ - from;
        lock.unlock();
        track.fn(from, n);
        lock.lock();
        // Adds n rather than taking published_, which may have grown during the unlocked call.
        track.seen += n;
    }
}

void ByteFollowers::Publish(size_t total) {
    ready_ = total;
    if (ready_ - notified_ < kWakeStretch) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        published_ = ready_;
    }
    notified_ = ready_;
    more_.notify_all();
}

void ByteFollowers::Finish() {
    if (finished_) {
        return;
    }
    finished_ = true;
    {
        std::lock_guard<std::mutex> guard(lock_);
        published_ = ready_;
        done_ = true;
    }
    more_.notify_all();
    for (Track& t : tracks_) {
        if (t.thread.joinable()) {
            t.thread.join();
        }
    }
}

} // namespace mornbell
