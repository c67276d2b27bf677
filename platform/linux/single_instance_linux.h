#pragma once

#include "platform/linux/instance_socket_reader.h"
#include "platform/single_instance.h"

#include <memory>

namespace mornbell::platform {

// A lock file held with flock (the kernel drops it when the holder dies, so a
// crashed copy never blocks a new start) and a Unix socket in the user's
// private runtime folder on which the holder takes requests (read by an
// InstanceSocketReader on its own thread).
class LinuxSingleInstance : public SingleInstance {
public:
    explicit LinuxSingleInstance(
        std::string folder, InstanceSocketReader::Limits limits = InstanceSocketReader::Limits());
    ~LinuxSingleInstance() override;

    Outcome Acquire(const std::string& title) override;
    int RequestFd() const override { return reader_ ? reader_->ReadyFd() : -1; }
    Requests TakeRequests() override;
    void SetBalloonRoom(std::function<size_t()> room) override;
    void Release() override;

private:
    bool AskOther(const std::string& title);

    std::string folder_;
    InstanceSocketReader::Limits limits_;
    std::function<size_t()> room_;
    int lockFd_ = -1;
    std::unique_ptr<InstanceSocketReader> reader_;
};

} // namespace mornbell::platform
