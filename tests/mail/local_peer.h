#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

namespace mornbell::test {

// A listening socket on 127.0.0.1 with a free port; the script runs on its
// own thread with the accepted connection and may write, wait or close.
class LocalPeer {
public:
    explicit LocalPeer(std::function<void(int fd)> script) {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        ::listen(listen_, 4);
        thread_ = std::thread([this, script = std::move(script)] {
            int fd = accept(listen_, nullptr, nullptr);
            if (fd >= 0) {
                script(fd);
                close(fd);
            }
        });
    }
    ~LocalPeer() {
        shutdown(listen_, SHUT_RDWR);
        thread_.join();
        close(listen_);
    }
    int Port() const { return port_; }

    static void Write(int fd, const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) {
                return;
            }
            done += static_cast<size_t>(n);
        }
    }
    // Reads until `text` has been seen or the peer closes.
    static std::string ReadUntil(int fd, const std::string& text) {
        std::string got;
        char c;
        while (got.find(text) == std::string::npos && recv(fd, &c, 1, 0) == 1) {
            got += c;
        }
        return got;
    }

private:
    int listen_ = -1;
    int port_ = 0;
    std::thread thread_;
};

} // namespace mornbell::test
