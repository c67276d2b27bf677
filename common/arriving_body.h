#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace mornbell {

// The body of a download while it arrives: one block in memory, for checks
// that need all of it, followed without a copy by threads that each see
// every byte once and in order, so that hashing it and writing it to disk
// overlap the wait for the next bytes. The block is taken in large pages
// where the system gives them (in small ones a 20 MB body costs five
// thousand page faults), and a thread of its own clears them a little ahead
// of the bytes: clearing the pages would otherwise take the receiving
// thread about as long as receiving the bytes.
class ArrivingBody {
public:
    using Follower = std::function<void(const char*, size_t)>;

    explicit ArrivingBody(std::vector<Follower> followers);
    ~ArrivingBody();
    ArrivingBody(const ArrivingBody&) = delete;
    ArrivingBody& operator=(const ArrivingBody&) = delete;

    // Room for `size` bytes in one block (an announced length); a longer
    // body still fits. False when the memory cannot be had.
    bool Reserve(size_t size);
    // False when the memory for the bytes cannot be had.
    bool Append(const char* data, size_t size);
    // Waits until every follower has seen every byte; no thread of the body
    // runs after it.
    void Finish();

    std::string_view View() const { return {base_, size_}; }

private:
    struct Track {
        Follower fn;
        size_t seen = 0;
        std::thread thread;
    };

    void Follow(Track& track);
    void Publish();
    bool Grow(size_t needed);

    char* base_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    size_t notified_ = 0; // size_ at the last Publish, on the receiving thread

    // Guards base_ for the followers, published_, done_ and the tracks' seen.
    std::mutex lock_;
    std::condition_variable more_;
    std::condition_variable caughtUp_;
    size_t published_ = 0;
    bool done_ = false;
    bool finished_ = false;
    std::vector<Track> tracks_;
};

} // namespace mornbell
