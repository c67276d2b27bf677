// Decodes every message of a corpus folder: headers, text, HTML and the
// decoded size of each attachment. Prints messages and milliseconds.
#include "common/atomic_file.h"
#include "mail/mime_extract.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: mime_decode_bench FOLDER [ROUNDS]\n");
        return 2;
    }
    int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    std::vector<std::string> messages;
    for (const auto& e : std::filesystem::directory_iterator(argv[1])) {
        std::string bytes;
        // Each message is held in memory before any timing starts, so reading the folder is not
        // part of the result. A file that cannot be read is skipped, and the printed message count
        // leaves it out.
        if (mornbell::ReadWholeFile(e.path().string(), bytes)) {
            messages.push_back(std::move(bytes));
        }
    }
    // Starts far above any real time, so the first round replaces it.
    double best = 1e100;
    size_t check = 0;
    for (int r = 0; r < rounds; ++r) {
        auto start = std::chrono::steady_clock::now();
        for (const std::string& raw : messages) {
            mornbell::mail::DecodedMessage m = mornbell::mail::DecodeMessage(raw);
            // Adds up the decoded sizes so that every result is used.
            check += m.text.size() + m.html.size() + m.subject.size() + m.attachments.size();
            for (const auto& a : m.attachments) {
                check += a.size;
            }
        }
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        best = ms < best ? ms : best;
    }
    // Each round decodes the same messages, so dividing the sum by the rounds gives one round's
    // total, comparable between runs with different ROUNDS.
    std::printf("%zu %.3f %zu\n", messages.size(), best, check / static_cast<size_t>(rounds));
    return 0;
}
