/*
 * Answers Acquire() with the outcome given at construction and notes the title and the release,
 * with no real lock or socket behind it.
 */
#pragma once

#include "platform/single_instance.h"

namespace mornbell::platform {

// A single-instance guard whose answer a test chooses.
class FakeSingleInstance : public SingleInstance {
public:
    explicit FakeSingleInstance(Outcome outcome = Outcome::Primary) : outcome_(outcome) {}
    Outcome Acquire(const std::string& title) override {
        // A second Acquire() overwrites the title and returns the same outcome, even after
        // Release().
        askedTitle = title;
        return outcome_;
    }
    int RequestFd() const override { return -1; }
    Requests TakeRequests() override { return {}; }
    void SetBalloonRoom(std::function<size_t()>) override {}
    void Release() override { released = true; }

    std::string askedTitle;
    bool released = false;

private:
    Outcome outcome_;
};

} // namespace mornbell::platform
