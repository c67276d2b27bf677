/*
 * Accepts connections on the single-instance socket, reads one line from each, answers "ok" or
 * "no" and keeps admitted requests until the UI thread takes them. Run polls on the reader thread;
 * ReadFrom passes a complete line to Admit, which merges it into pending_ under the mutex and then
 * signals readyFd_. Take resets that signal and empties pending_. The client list needs no lock,
 * because the destructor touches it only after joining the thread.
 */
#include "platform/linux/instance_socket_reader.h"

#include "platform/instance_request.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace mornbell::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCountCeiling = 1000;

// An eventfd adds the eight-byte value to its counter, so several signals before one read merge
// into a single wake-up.
void Signal(int fd) {
    uint64_t one = 1;
    // A full counter still reads as readable, so a failed write loses nothing.
    [[maybe_unused]] ssize_t n = write(fd, &one, sizeof one);
}

// MSG_NOSIGNAL matters when the client has already gone: the write would otherwise raise SIGPIPE,
// which by default ends the process.
void Answer(int fd, bool ok) {
    // Three bytes into an empty socket buffer: never blocks, never partial.
    [[maybe_unused]] ssize_t n = send(fd, ok ? "ok\n" : "no\n", 3, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Only this user's own programs may ask anything.
bool FromOwner(int fd) {
    // The kernel fills in these credentials, not the client.
    ucred cred{};
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred &&
           cred.uid == geteuid();
}

} // namespace

InstanceSocketReader::InstanceSocketReader(int listenFd, std::string title, Limits limits)
    : listenFd_(listenFd), title_(std::move(title)), limits_(limits) {
    readyFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // If a descriptor is missing no thread starts and Running() is false; the destructor still
    // closes those that were opened.
    if (listenFd_ >= 0 && readyFd_ >= 0 && stopFd_ >= 0) {
        thread_ = std::thread([this] { Run(); });
    }
}

InstanceSocketReader::~InstanceSocketReader() {
    if (thread_.joinable()) {
        // The thread has to end before the descriptors below are closed, since it polls and reads
        // them. The stop event wakes it even from a poll without a timeout.
        Signal(stopFd_);
        thread_.join();
    }
    for (const Client& c : clients_) {
        close(c.fd);
    }
    for (int fd : {listenFd_, readyFd_, stopFd_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

SingleInstance::Requests InstanceSocketReader::Take() {
    uint64_t count = 0;
    // Reset the wake-up first: a request that comes after it wakes again.
    [[maybe_unused]] ssize_t n = read(readyFd_, &count, sizeof count);
    std::lock_guard hold(mutex_);
    SingleInstance::Requests taken = std::move(pending_);
    // Moving leaves plain numbers such as shows and quits as they were; without this reset the
    // next Take would report them again.
    pending_ = {};
    return taken;
}

void InstanceSocketReader::SetBalloonRoom(std::function<size_t()> room) {
    std::lock_guard hold(mutex_);
    room_ = std::move(room);
}

void InstanceSocketReader::Run() {
    std::vector<pollfd> polled;
    for (;;) {
        polled.clear();
        // The order is fixed: slot 0 is the stop event, slot 1 the listener, and client i sits at
        // i + 2.
        polled.push_back({stopFd_, POLLIN, 0});
        polled.push_back({listenFd_, POLLIN, 0});
        for (const Client& c : clients_) {
            polled.push_back({c.fd, POLLIN, 0});
        }
        // With no client open there is no deadline, so poll waits until something happens.
        int timeout = -1;
        if (!clients_.empty()) {
            auto first = std::min_element(clients_.begin(), clients_.end(),
                                          [](const Client& a, const Client& b) {
                                              return a.deadline < b.deadline;
                                          })
                             ->deadline;
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(first - Clock::now()).count();
            // The cast drops fractions: 0.4 ms left becomes 0, and the added 1 makes poll wait
            // instead of spinning until the deadline. A deadline already past gives 0.
            timeout = static_cast<int>(std::clamp<long long>(left + 1, 0, limits_.deadlineMs));
        }
        int rc = poll(polled.data(), polled.size(), timeout);
        // An interrupted poll goes on: the rc > 0 tests skip the events, but deadlines are still
        // checked.
        if (rc < 0 && errno != EINTR) {
            return;
        }
        if (rc > 0 && polled[0].revents != 0) {
            return;
        }
        // Clients first, so that a line that has come is answered before a
        // burst of new connections can push its sender out.
        size_t count = clients_.size();
        // Backwards, because Drop shifts the later clients down; those still to be visited keep
        // their match with polled[i + 2].
        for (size_t i = count; i-- > 0;) {
            if (rc > 0 && polled[i + 2].revents != 0 && !ReadFrom(clients_[i])) {
                Drop(i);
            }
        }
        auto now = Clock::now();
        // The deadline is set at accept and not extended by data, so a client that sends its line
        // in small pieces is closed on time as well.
        for (size_t i = clients_.size(); i-- > 0;) {
            if (clients_[i].deadline <= now) {
                Drop(i);
            }
        }
        // Accepting comes last because it adds and removes clients, after which the slots in
        // polled no longer match.
        if (rc > 0 && polled[1].revents != 0) {
            AcceptSome();
        }
    }
}

void InstanceSocketReader::AcceptSome() {
    // Connections beyond this number stay in the listener's queue and make the next poll return at
    // once, so the open clients get their turn in between.
    for (size_t taken = 0; taken < limits_.acceptsPerRound; ++taken) {
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            return;
        }
        if (!FromOwner(fd)) {
            close(fd);
            continue;
        }
        // New clients are added at the end and Drop keeps the order, so index 0 is the one
        // accepted first.
        if (clients_.size() >= limits_.clients) {
            // The oldest has been silent longest: a real client writes its
            // line as soon as it is connected.
            Drop(0);
        }
        clients_.push_back({fd, Clock::now() + std::chrono::milliseconds(limits_.deadlineMs), {}});
        // Its line is often there already.
        if (!ReadFrom(clients_.back())) {
            Drop(clients_.size() - 1);
        }
    }
}

bool InstanceSocketReader::ReadFrom(Client& client) {
    char buffer[1024];
    for (;;) {
        ssize_t n = recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Nothing more for now: the part already read stays in client.line until the next round.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        }
        // Zero means the client closed before its line end; the unfinished line is discarded
        // without an answer.
        if (n <= 0) {
            return false;
        }
        std::string_view got(buffer, static_cast<size_t>(n));
        size_t end = got.find('\n');
        // Without a line end, end is npos and the whole piece is taken. Otherwise the bytes after
        // it are dropped: of "lock\nquit\n" only "lock" is handled.
        client.line.append(got.substr(0, end));
        // Tested after each piece, so a line without an end grows past the limit by one buffer at
        // most. 8192 bytes still pass, 8193 are answered "no".
        if (client.line.size() > kRequestLineLimit) {
            Answer(client.fd, false);
            return false;
        }
        if (end != std::string_view::npos) {
            Answer(client.fd, Admit(client.line));
            return false;
        }
    }
}

bool InstanceSocketReader::Admit(const std::string& line) {
    InstanceRequest r = ParseInstanceRequest(line, title_);
    std::function<size_t()> room;
    {
        std::lock_guard hold(mutex_);
        // Copied so that it can be called after the lock is released, even if SetBalloonRoom
        // replaces it meanwhile.
        room = room_;
    }
    // Asked without the lock: the UI thread takes the requests under it.
    size_t free = r.kind == InstanceRequest::Kind::Balloon && room ? room() : SIZE_MAX;
    {
        std::lock_guard hold(mutex_);
        switch (r.kind) {
        // Counts only say whether it was asked; they stay small.
        case InstanceRequest::Kind::Show:
            pending_.shows = std::min(pending_.shows + 1, kCountCeiling);
            break;
        case InstanceRequest::Kind::Refresh:
            pending_.refreshes = std::min(pending_.refreshes + 1, kCountCeiling);
            break;
        case InstanceRequest::Kind::Lock:
            pending_.locks = std::min(pending_.locks + 1, kCountCeiling);
            break;
        case InstanceRequest::Kind::Quit:
            pending_.quits = 1;
            break;
        case InstanceRequest::Kind::Changed:
            // Areas add up until they are taken: accounts (0x1) and then settings (0x4) give 0x5.
            pending_.changed |= r.changed;
            break;
        case InstanceRequest::Kind::Setup:
            // Only one number is kept; a later request replaces one not yet taken.
            pending_.setupRequest = r.setupRequest;
            break;
        case InstanceRequest::Kind::Balloon:
            // Balloons waiting here count against the room the UI reports: with room for 3 and 3
            // waiting, the next is refused. Without a room function only the limit applies.
            if (pending_.balloons.size() >= std::min(limits_.balloons, free)) {
                return false;
            }
            pending_.balloons.push_back(std::move(r.notice));
            break;
        case InstanceRequest::Kind::Compose:
            // A few windows at once at most; more are refused to their sender.
            if (pending_.composes.size() >= limits_.balloons) {
                return false;
            }
            pending_.composes.push_back(std::move(r.compose));
            break;
        case InstanceRequest::Kind::Assistant:
            // One script of each kind at a time is plenty.
            if (pending_.assistantScripts.size() >= 2) {
                return false;
            }
            pending_.assistantScripts.push_back(r.assistantScript);
            break;
        case InstanceRequest::Kind::OtherTitle:
        case InstanceRequest::Kind::Invalid:
            return false;
        }
    }
    // Signalled only after the request is stored: the other way round, Take could clear the
    // signal, find nothing, and leave the request waiting without a wake-up. Refused requests have
    // returned above and wake nobody.
    Signal(readyFd_);
    return true;
}

void InstanceSocketReader::Drop(size_t index) {
    // Closed before the entry is erased, since the descriptor number is kept only there.
    close(clients_[index].fd);
    clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(index));
}

} // namespace mornbell::platform
