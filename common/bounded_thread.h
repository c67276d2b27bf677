#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace mornbell {

// A worker thread that can be waited for with a time limit. A thread that
// does not end in time is left to end on its own (it is detached), so a hung
// worker never holds up shutdown.
class BoundedThread {
public:
    explicit BoundedThread(std::function<void()> body) : state_(std::make_shared<State>()) {
        thread_ = std::thread([state = state_, body = std::move(body)] {
            body();
            std::lock_guard lock(state->mutex);
            state->done = true;
            state->ended.notify_all();
        });
    }
    ~BoundedThread() {
        if (thread_.joinable()) {
            thread_.detach();
        }
    }
    BoundedThread(const BoundedThread&) = delete;
    BoundedThread& operator=(const BoundedThread&) = delete;

    // True when the thread ended within `ms` milliseconds.
    bool WaitFor(int ms) {
        std::unique_lock lock(state_->mutex);
        bool done = state_->ended.wait_for(lock, std::chrono::milliseconds(ms),
                                           [&] { return state_->done; });
        lock.unlock();
        if (done && thread_.joinable()) {
            thread_.join();
        } else if (thread_.joinable()) {
            thread_.detach();
        }
        return done;
    }

    bool Finished() {
        std::lock_guard lock(state_->mutex);
        return state_->done;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
    };
    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace mornbell
