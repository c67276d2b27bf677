#pragma once

#include "platform/single_instance.h"

namespace mornbell::platform {

// A lock file held with flock (the kernel drops it when the holder dies, so a
// crashed copy never blocks a new start) and a Unix socket in the user's
// private runtime folder on which the holder takes show requests.
class LinuxSingleInstance : public SingleInstance {
public:
    explicit LinuxSingleInstance(std::string folder);
    ~LinuxSingleInstance() override;

    Outcome Acquire(const std::string& title) override;
    int RequestFd() const override { return listenFd_; }
    Requests TakeRequests() override;
    void Release() override;

private:
    bool AskOther(const std::string& title);

    std::string folder_;
    std::string title_;
    int lockFd_ = -1;
    int listenFd_ = -1;
};

} // namespace mornbell::platform
