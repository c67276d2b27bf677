/*
 * Keeps one copy of the program running per runtime folder and carries requests to it. Acquire
 * tries a file lock without waiting: the winner listens on a socket served by an
 * InstanceSocketReader, while the loser sends its title there and reports whether the holder
 * answered. The free Send functions use the same exchange over a short connection: one line out,
 * one line back, with "ok" as the sole success. The lock descriptor and the reader live until
 * Release, which the destructor also calls.
 */
#include "platform/linux/single_instance_linux.h"

#include "platform/instance_request.h"
#include "platform/paths.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace mornbell::platform {
namespace {

constexpr const char* kLockName = "/Mornbell.lock";
constexpr const char* kSocketName = "/Mornbell.sock";

// Fails when the path does not fit together with its closing zero byte. sun_path holds 108 bytes
// on Linux, so a path of 107 characters is accepted and one of 108 is refused instead of being cut
// to another name.
bool SocketAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Reads one line of at most 8 KiB within `ms` milliseconds.
bool ReadLine(int fd, std::string& line, int ms) {
    line.clear();
    // Fixed once for the whole line: each round polls for the time still left, so a peer that
    // sends one byte a second cannot stretch the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (line.size() < 8192) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            return false;
        }
        pollfd p{fd, POLLIN, 0};
        int rc = poll(&p, 1, static_cast<int>(left));
        if (rc < 0 && errno == EINTR) {
            continue;
        }
        if (rc <= 0) {
            return false;
        }
        char c;
        ssize_t n = read(fd, &c, 1);
        if (n <= 0) {
            return false;
        }
        if (c == '\n') {
            return true;
        }
        line += c;
    }
    return false;
}

// A client socket connected to `addr`, or -1. Sending and connecting give up
// after a few seconds, so that a copy that no longer reads cannot hang the
// caller.
int ConnectedSocket(const sockaddr_un& addr) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    timeval limit{3, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reports no failure: the caller notices when no answer comes back. MSG_NOSIGNAL turns a closed
// peer into an error return instead of a SIGPIPE, which would end this process by default.
void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        done += static_cast<size_t>(n);
    }
}

} // namespace

std::unique_ptr<SingleInstance> MakeSingleInstance() {
    return std::make_unique<LinuxSingleInstance>(PrivateRuntimeFolder());
}

LinuxSingleInstance::LinuxSingleInstance(std::string folder, InstanceSocketReader::Limits limits)
    : folder_(std::move(folder)), limits_(limits) {}

LinuxSingleInstance::~LinuxSingleInstance() {
    Release();
}

SingleInstance::Outcome LinuxSingleInstance::Acquire(const std::string& title) {
    std::string lockPath = folder_ + kLockName;
    lockFd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd_ >= 0 && flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        close(lockFd_);
        lockFd_ = -1;
        // The holder may still be starting: give it a few seconds to listen.
        for (int attempt = 0; attempt < 25; ++attempt) {
            if (AskOther(title)) {
                return Outcome::OtherShown;
            }
            if (errno == EPROTO) {
                break; // it answered, but runs under another title
            }
            // 25 rounds of 200 ms make 5 seconds of sleep, plus up to 3 seconds in each round
            // where the holder's socket accepts but no answer comes.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return Outcome::OtherSilent;
    }
    std::string sockPath = folder_ + kSocketName;
    sockaddr_un addr{};
    if (!SocketAddress(sockPath, addr)) {
        return Outcome::Primary;
    }
    // A crashed copy leaves its socket file behind, and bind fails on a name that exists.
    unlink(sockPath.c_str());
    int listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // bind creates the file with a mode that depends on the umask. It is narrowed before listen,
    // because until then connection attempts are refused.
    if (listenFd >= 0 && (bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
                          chmod(sockPath.c_str(), 0600) != 0 || listen(listenFd, SOMAXCONN) != 0)) {
        close(listenFd);
        unlink(sockPath.c_str());
        listenFd = -1;
    }
    if (listenFd >= 0) {
        reader_ = std::make_unique<InstanceSocketReader>(listenFd, title, limits_);
        // Passes on a callback that was set before there was a reader.
        reader_->SetBalloonRoom(room_);
        if (!reader_->Running()) {
            reader_.reset();
            unlink(sockPath.c_str());
        }
    }
    // A socket that could not be set up does not change the result: reader_ is then empty,
    // RequestFd gives -1 and TakeRequests an empty list.
    return Outcome::Primary;
}

// Once the socket path fits, errno tells Acquire's loop what happened: 0 when shown, EPROTO for
// any other complete answer, which ends the retries, and ECONNREFUSED when no connection or no
// full line came.
bool LinuxSingleInstance::AskOther(const std::string& title) {
    sockaddr_un addr{};
    if (!SocketAddress(folder_ + kSocketName, addr)) {
        return false;
    }
    int fd = ConnectedSocket(addr);
    if (fd < 0) {
        errno = ECONNREFUSED;
        return false;
    }
    bool shown = false;
    int err = ECONNREFUSED;
    WriteAll(fd, ShowLine(title) + "\n");
    std::string answer;
    if (ReadLine(fd, answer, 3000)) {
        shown = answer == "ok";
        err = shown ? 0 : EPROTO;
    }
    close(fd);
    // Set after close, which may change errno itself.
    errno = err;
    return shown;
}

SingleInstance::Requests LinuxSingleInstance::TakeRequests() {
    return reader_ ? reader_->Take() : Requests();
}

void LinuxSingleInstance::SetBalloonRoom(std::function<size_t()> room) {
    room_ = std::move(room);
    if (reader_) {
        reader_->SetBalloonRoom(room_);
    }
}

namespace {

// One request line to the running copy; true when it answered "ok".
bool SendRequestLine(const std::string& line, std::string& error) {
    sockaddr_un addr{};
    if (!SocketAddress(PrivateRuntimeFolder() + kSocketName, addr)) {
        error = "runtime folder path too long";
        return false;
    }
    int fd = ConnectedSocket(addr);
    if (fd < 0) {
        error = "Mornbell is not running";
        return false;
    }
    WriteAll(fd, line + "\n");
    std::string answer;
    bool ok = ReadLine(fd, answer, 3000) && answer == "ok";
    if (!ok) {
        error = "the running Mornbell refused the request";
    }
    close(fd);
    return ok;
}

} // namespace

// An empty line from the encoder stops the request before any connection is made.
bool SendBalloonNotice(const BalloonNotice& notice, std::string& error) {
    std::string line = EncodeBalloonNotice(notice, error);
    return !line.empty() && SendRequestLine(line, error);
}

bool SendRefreshRequest(std::string& error) {
    return SendRequestLine(RefreshLine(), error);
}

bool SendLockRequest(std::string& error) {
    return SendRequestLine(LockLine(), error);
}

bool SendQuitRequest(std::string& error) {
    return SendRequestLine(QuitLine(), error);
}

// Tests the lock by trying to take it. The file is opened without O_CREAT, so asking does not
// create it. flock belongs to the open file description, so a lock held through another open
// counts even within this process.
bool InstanceLockHeld() {
    std::string lockPath = PrivateRuntimeFolder() + kLockName;
    int fd = open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return false; // never started in this session
    }
    bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd); // drops the lock when this call took it
    return held;
}

bool SendChangedNotice(unsigned area, std::string& error) {
    std::string line = ChangedLine(area);
    if (line.empty()) {
        error = "no such part to tell about";
        return false;
    }
    return SendRequestLine(line, error);
}

bool SendSetupRequest(int request, std::string& error) {
    std::string line = SetupLine(request);
    if (line.empty()) {
        error = "no such settings request";
        return false;
    }
    return SendRequestLine(line, error);
}

bool SendComposeRequest(const ComposeNotice& notice, std::string& error) {
    std::string line = EncodeComposeNotice(notice, error);
    return !line.empty() && SendRequestLine(line, error);
}

bool SendAssistantRequest(const std::string& script, std::string& error) {
    std::string line = AssistantLine(script);
    if (line.empty()) {
        error = "no such script";
        return false;
    }
    return SendRequestLine(line, error);
}

// The order matters: the socket file is removed while the lock is still held. With the lock
// dropped first, a new copy could bind its own socket there and this unlink would delete it. A
// second call finds nothing left to do.
void LinuxSingleInstance::Release() {
    if (reader_) {
        reader_.reset();
        unlink((folder_ + kSocketName).c_str());
    }
    if (lockFd_ >= 0) {
        close(lockFd_);
        lockFd_ = -1;
    }
}

} // namespace mornbell::platform
