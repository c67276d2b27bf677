// Fills a reminders folder with the benchmark events, for the benchmarks
// that run the whole program: write_reminders FOLDER COUNT.
#include "bench/reminder_bench_support.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

using namespace mornbell;
using namespace mornbell::reminders;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: write_reminders FOLDER COUNT\n");
        return 2;
    }
    std::string folder = argv[1];
    // The archive folder's name is appended directly below, so the slash has to be there.
    if (folder.back() != '/') {
        folder += '/';
    }
    const int count = std::atoi(argv[2]);
    std::filesystem::create_directories(folder + "Old_Reminders");
    // Taken once, so that all dates count from the same moment.
    const std::time_t now = std::time(nullptr);
    for (int i = 0; i < count; ++i) {
        // Dates run from 2 to 401 days ahead and no event has a second lead.
        EventInput in = bench::BenchEvent(i, now, 2, false);
        std::optional<std::string> path = MakeReminderFileName(folder, in.year, in.month, in.day);
        // The first failure stops the program and leaves the files already written.
        if (!path || !SaveReminder(*path, BuildEventRecord(in, now))) {
            std::fprintf(stderr, "cannot write into %s\n", folder.c_str());
            return 1;
        }
    }
    return 0;
}
