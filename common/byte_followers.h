#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace mornbell {

// Threads that follow the bytes one producer makes ready (received and put
// where the followers can read them): each follower is given every stretch
// once and in order while the producer goes on, so that, say, hashing a
// download overlaps the wait for its next bytes.
class ByteFollowers {
public:
    // Called with the offset and size of the next stretch.
    using Follower = std::function<void(size_t offset, size_t size)>;

    explicit ByteFollowers(std::vector<Follower> followers);
    ~ByteFollowers() { Finish(); }
    ByteFollowers(const ByteFollowers&) = delete;
    ByteFollowers& operator=(const ByteFollowers&) = delete;

    // The first `total` bytes are ready. The followers are woken once per
    // stretch of some hundred kilobytes: few wake-ups, and a stretch that
    // is still in the cache.
    void Publish(size_t total);
    // Waits until every follower has been given every ready byte; no
    // follower runs after it.
    void Finish();

private:
    struct Track {
        Follower fn;
        size_t seen = 0;
        std::thread thread;
    };

    void Follow(Track& track);

    size_t ready_ = 0;    // on the producer's thread
    size_t notified_ = 0; // ready_ when the followers were last woken
    bool finished_ = false;

    std::mutex lock_; // guards published_, done_
    std::condition_variable more_;
    size_t published_ = 0;
    bool done_ = false;
    std::vector<Track> tracks_;
};

} // namespace mornbell
