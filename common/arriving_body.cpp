/*
 * Collects a download in one growing memory block while follower threads read the same bytes. The
 * receiving thread appends and now and then publishes how far the block is filled; each follower
 * works through the published part at its own pace. Growing may move the block, so it first waits
 * for all followers to catch up.
 */
#include "common/arriving_body.h"

#include <sys/mman.h>

#include <cstring>

namespace mornbell {
namespace {

constexpr size_t kLargePage = 2u << 20;
// The followers are woken once per this many bytes: hashing and writing in
// stretches of this size cost few wake-ups and stay in the cache.
constexpr size_t kWakeStretch = 256u << 10;

size_t RoundUp(size_t n) {
    return (n + kLargePage - 1) / kLargePage * kLargePage;
}

} // namespace

ArrivingBody::ArrivingBody(std::vector<Follower> followers) {
    // The vector gets its final size before any thread starts, because each thread keeps a
    // reference to its own element.
    tracks_.resize(followers.size());
    for (size_t i = 0; i < followers.size(); ++i) {
        tracks_[i].fn = std::move(followers[i]);
    }
    for (Track& t : tracks_) {
        t.thread = std::thread([this, &t] { Follow(t); });
    }
}

ArrivingBody::~ArrivingBody() {
    Finish();
    if (base_ != nullptr) {
        munmap(base_, capacity_);
    }
}

void ArrivingBody::Follow(Track& track) {
    std::unique_lock<std::mutex> lock(lock_);
    while (true) {
        more_.wait(lock, [&] { return done_ || track.seen < published_; });
        // True only once done_ is set and nothing is left, so bytes published together with done_
        // are still delivered.
        if (track.seen == published_) {
            return;
        }
        const char* from = base_ + track.seen;
        size_t n = published_ - track.seen;
        // The callback runs unlocked so that receiving can go on. `seen` moves only afterwards,
        // which keeps Grow from moving the block under it.
        lock.unlock();
        track.fn(from, n);
        lock.lock();
        track.seen += n;
        if (track.seen == published_) {
            caughtUp_.notify_all();
        }
    }
}

void ArrivingBody::Publish() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        published_ = size_;
    }
    notified_ = size_;
    more_.notify_all();
}

bool ArrivingBody::Grow(size_t needed) {
    // At least doubles: with 4 MiB held, a need of 5 MiB gives 8 MiB and a need of 20 MiB gives 20
    // MiB.
    size_t capacity = RoundUp(needed < capacity_ * 2 ? capacity_ * 2 : needed);
    // No follower may read the block while it moves.
    Publish();
    std::unique_lock<std::mutex> lock(lock_);
    caughtUp_.wait(lock, [&] {
        for (const Track& t : tracks_) {
            if (t.seen != published_) {
                return false;
            }
        }
        return true;
    });
    void* p = base_ == nullptr ? mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                               : mremap(base_, capacity_, capacity, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) {
        // The old block, its size and its contents are still in place.
        return false;
    }
    madvise(p, capacity, MADV_HUGEPAGE);
    base_ = static_cast<char*>(p);
    capacity_ = capacity;
    return true;
}

bool ArrivingBody::Reserve(size_t size) {
    return size <= capacity_ || Grow(size);
}

bool ArrivingBody::Append(const char* data, size_t size) {
    if (size > capacity_ - size_ && !Grow(size_ + size)) {
        return false;
    }
    std::memcpy(base_ + size_, data, size);
    size_ += size;
    if (size_ - notified_ >= kWakeStretch) {
        Publish();
    }
    return true;
}

void ArrivingBody::Finish() {
    if (finished_) {
        return;
    }
    finished_ = true;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Hands over the last stretch, which may be shorter than kWakeStretch and so not yet
        // published.
        published_ = size_;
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
