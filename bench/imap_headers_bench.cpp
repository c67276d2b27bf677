// Lists the headers of every message of an IMAP folder (one UID FETCH of
// sizes, flags and header blocks) and prints the count and the seconds it
// took, connection and login included. Usage: imap_headers_bench HOST PORT
// USER; the password comes on standard input, TLS from the first byte.
#include "mail/imap_session.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: imap_headers_bench HOST PORT USER < password\n");
        return 2;
    }
    std::string password;
    std::getline(std::cin, password);
    auto t0 = std::chrono::steady_clock::now();
    mornbell::mail::ImapOptions o;
    o.timeoutMs = 60000;
    mornbell::mail::ImapSession s(o);
    if (!s.Connect(argv[1], argv[3], password, std::atoi(argv[2]))) {
        std::fprintf(stderr, "connect: %s %s\n", s.LastErrorText().c_str(),
                     s.LastResponse().c_str());
        return 1;
    }
    auto listed = std::chrono::steady_clock::now();
    int count = 0;
    uint64_t size = 0;
    if (!s.Stat(count, size)) {
        std::fprintf(stderr, "list: %s\n", s.LastResponse().c_str());
        return 1;
    }
    size_t headers = 0;
    size_t bytes = 0;
    s.TopRange(1, count, [&](int, const std::string& h) {
        ++headers;
        bytes += h.size();
        return true;
    });
    auto done = std::chrono::steady_clock::now();
    s.Quit();
    auto seconds = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
    std::printf("{\"count\": %d, \"headers\": %zu, \"bytes\": %zu, \"seconds\": %.3f, "
                "\"login_s\": %.3f, \"list_s\": %.3f}\n",
                count, headers, bytes, seconds(t0, done), seconds(t0, listed),
                seconds(listed, done));
    return static_cast<int>(headers) == count ? 0 : 1;
}
