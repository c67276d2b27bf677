// Times one refresh of the reminder list (list the folder, read every file,
// evaluate both due rules) over 10,000 reminder files, beside reading the
// same files raw, in the same run and with the same warm cache.
#include "bench/reminder_bench_support.h"
#include "reminders/due_rules.h"
#include "reminders/event_input.h"
#include "reminders/reminder_files.h"
#include "reminders/repeat_unit.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace mornbell;
using namespace mornbell::reminders;

namespace {

using Clock = std::chrono::steady_clock;

// Wall time of each run, then the middle one, which a few slow runs do not move. With 15 runs it
// is ms[7], the eighth smallest; an even number takes the upper of the two middle ones. `runs`
// must be at least 1.
double MedianMs(int runs, const std::function<void()>& body) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        body();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// Event 0 lies 30 days back and event 399 lies 369 days ahead, then the dates start over, so the
// list holds both past and coming events. Odd events get a second lead.
void Fill(const std::string& folder, int count, std::time_t now) {
    for (int i = 0; i < count; ++i) {
        EventInput in = bench::BenchEvent(i, now, -30, true);
        std::optional<std::string> path = MakeReminderFileName(folder, in.year, in.month, in.day);
        if (!path || !SaveReminder(*path, BuildEventRecord(in, now))) {
            std::fprintf(stderr, "cannot write into %s\n", folder.c_str());
            std::exit(1);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 15;
    std::string tmpl = (std::filesystem::temp_directory_path() / "mornbell-bench-XXXXXX").string();
    std::string folder = mkdtemp(tmpl.data());
    const std::time_t now = std::time(nullptr);
    Fill(folder, count, now);
    // Goes through the shell, which expands the pattern, so this figure includes starting the
    // shell and cat.
    const std::string cat = "cat " + folder + "/*.reminder > /dev/null";

    // Warm the cache once for every reader.
    bench::ReadAllRaw(folder);
    size_t due = 0;
    double raw = MedianMs(runs, [&] { bench::ReadAllRaw(folder); });
    double catMs = MedianMs(runs, [&] {
        if (std::system(cat.c_str()) != 0) {
            std::fprintf(stderr, "cat failed\n");
        }
    });
    // The clock is fixed at the time the files were made for, so each run sees the same moment.
    double list = MedianMs(runs, [&] { ListReminders(folder, FixedClock(now)); });
    // Lists again before evaluating, so this figure contains the one above, and the difference
    // between them is the cost of the due rules. `due` is overwritten by each run, and the last
    // count is printed.
    double refresh = MedianMs(
        runs, [&] { due = EvaluateDue(ListReminders(folder, FixedClock(now)), now).size(); });

    std::printf("files: %d, runs: %d (medians)\n", count, runs);
    std::printf("raw read in process (list + open/read/close): %8.2f ms\n", raw);
    std::printf("cat of all files:                               %8.2f ms\n", catMs);
    std::printf("list (read and decode every file):            %8.2f ms\n", list);
    std::printf("refresh (list + both due rules, %zu moments):  %8.2f ms\n", due, refresh);
    std::printf("refresh / raw read: %.2fx   refresh / cat: %.2fx\n", refresh / raw,
                refresh / catMs);
    std::filesystem::remove_all(folder);
    return 0;
}
