#pragma once

#include "platform/single_instance.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mornbell::platform {

// Reads the requests of the single-instance socket on a thread of its own,
// so that a slow or silent client never holds up the UI thread. Each
// connection has a deadline for its one line, only a bounded number are open
// at once, and complete, parsed requests wait for the UI thread, which is
// woken through ReadyFd().
class InstanceSocketReader {
public:
    struct Limits {
        size_t clients = 16;  // open at once; a new one closes the oldest
        int deadlineMs = 500; // from accept to the end of the line
        size_t balloons = 16; // waiting for the UI thread
        size_t acceptsPerRound = 4;
    };

    // Takes over `listenFd` (non-blocking, listening) and starts the thread.
    InstanceSocketReader(int listenFd, std::string title, Limits limits);
    // Stops the thread and closes every descriptor.
    ~InstanceSocketReader();
    InstanceSocketReader(const InstanceSocketReader&) = delete;
    InstanceSocketReader& operator=(const InstanceSocketReader&) = delete;

    bool Running() const { return thread_.joinable(); }
    // Readable while requests wait.
    int ReadyFd() const { return readyFd_; }
    // The waiting requests; never blocks.
    SingleInstance::Requests Take();
    // How many more balloons the UI can queue now; asked from the reader's
    // thread, so it must be safe there.
    void SetBalloonRoom(std::function<size_t()> room);

private:
    struct Client {
        int fd = -1;
        std::chrono::steady_clock::time_point deadline;
        std::string line;
    };

    void Run();
    void AcceptSome();
    // False when the client is done with (answered, gone or over the limit).
    bool ReadFrom(Client& client);
    bool Admit(const std::string& line);
    void Drop(size_t index);

    int listenFd_;
    std::string title_;
    Limits limits_;
    int readyFd_ = -1;
    int stopFd_ = -1;
    std::vector<Client> clients_; // the reader thread's own

    std::mutex mutex_; // guards pending_ and room_
    SingleInstance::Requests pending_;
    std::function<size_t()> room_;

    std::thread thread_;
};

} // namespace mornbell::platform
