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

// A minimal SMTP server on an accepted connection: every command gets its
// positive reply, the last message's data is kept in `data`, and `onData`
// runs when the data has arrived, before the server accepts it.
inline void ServeSmtp(int fd, std::string& data, const std::function<void()>& onData = {}) {
    auto say = [fd](const std::string& text) { (void)!write(fd, text.data(), text.size()); };
    say("220 peer ESMTP\r\n");
    std::string buffer;
    bool inData = false;
    char chunk[4096];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            return;
        }
        buffer.append(chunk, static_cast<size_t>(n));
        if (inData) {
            size_t end = buffer.find("\r\n.\r\n");
            if (end == std::string::npos) {
                continue;
            }
            data = buffer.substr(0, end);
            buffer.erase(0, end + 5);
            inData = false;
            if (onData) {
                onData();
            }
            say("250 queued\r\n");
        }
        for (size_t eol; !inData && (eol = buffer.find("\r\n")) != std::string::npos;) {
            std::string line = buffer.substr(0, eol);
            buffer.erase(0, eol + 2);
            if (line.rfind("DATA", 0) == 0) {
                inData = true;
                say("354 go on\r\n");
            } else if (line.rfind("QUIT", 0) == 0) {
                say("221 bye\r\n");
                return;
            } else {
                say("250 ok\r\n");
            }
        }
    }
}

} // namespace mornbell::test
