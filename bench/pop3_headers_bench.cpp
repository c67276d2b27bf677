// Reads the headers of every message of a mailbox (STAT, LIST, then TOP n 0
// for each, pipelined when the server offers it) and prints the count and
// the seconds it took. Usage: pop3_headers_bench HOST PORT USER; the
// password comes on standard input.
#include "mail/pop3_session.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: pop3_headers_bench HOST PORT USER < password\n");
        return 2;
    }
    std::string password;
    std::getline(std::cin, password);
    auto t0 = std::chrono::steady_clock::now();
    mornbell::mail::Pop3Options o;
    o.security = mornbell::mail::TlsMode::None;
    o.timeoutMs = 60000;
    mornbell::mail::Pop3Session s(o);
    if (!s.Connect(argv[1], argv[3], password, std::atoi(argv[2]))) {
        std::fprintf(stderr, "connect: %s\n", s.LastResponse().c_str());
        return 1;
    }
    int count = 0;
    uint64_t size = 0;
    if (!s.Stat(count, size)) {
        return 1;
    }
    size_t headers = 0;
    size_t bytes = 0;
    int ok = s.TopRange(1, count, [&](int, const std::string& h) {
        ++headers;
        bytes += h.size();
        return true;
    });
    s.Quit();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("{\"count\": %d, \"headers\": %zu, \"bytes\": %zu, \"seconds\": %.3f, "
                "\"pipelined\": %s}\n",
                count, headers, bytes, seconds, ok ? "true" : "false");
    return ok && static_cast<int>(headers) == count ? 0 : 1;
}
