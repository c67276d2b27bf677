// UI-thread CPU of the reminder page over 10,000 reminder files: building
// the page (start-up sweep, first fill) and the refill after one more file,
// beside the same page over an empty folder and a raw read of the files, in
// the same run. Runs on the offscreen platform; a settings store of its own.
#include "bench/reminder_bench_support.h"
#include "common/settings_key.h"
#include "platform/fake/fake_clock_change.h"
#include "platform/fake/fake_tray.h"
#include "reminders/event_input.h"
#include "reminders/reminder_files.h"
#include "reminders/repeat_unit.h"
#include "reminders/ui/reminder_pp.h"
#include "tests/support/fake_shell_ports.h"

#include <QApplication>
#include <QTreeWidget>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

using namespace mornbell;
using namespace mornbell::reminders;

namespace {

// Counts only the CPU time of the calling thread, so waiting and work on other threads are left
// out. The nanosecond difference may be negative and still adds up: from 1.9 s to 2.1 s gives 1000
// - 800 = 200 ms.
double ThreadCpuMs(const std::function<void()>& body) {
    timespec a{};
    timespec b{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    body();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    return (b.tv_sec - a.tv_sec) * 1e3 + (b.tv_nsec - a.tv_nsec) / 1e6;
}

// Dates run from 2 to 401 days after now, so no event is past when the page starts. A failed write
// ends the program, so a partly filled folder is never measured.
void Write(const std::string& folder, int i, std::time_t now) {
    EventInput in = bench::BenchEvent(i, now, 2, false);
    std::optional<std::string> path = MakeReminderFileName(folder, in.year, in.month, in.day);
    if (!path || !SaveReminder(*path, BuildEventRecord(in, now))) {
        std::fprintf(stderr, "cannot write into %s\n", folder.c_str());
        std::exit(1);
    }
}

struct Run {
    double start = 0;
    double change = 0;
    double fill = 0; // the list alone, nothing read
    int rows = 0;
};

// Builds a folder of `count` events and measures three steps on one page, in an order that
// matters: the refill needs the page from the first step and the file written after it.
Run Measure(const std::string& root, int count, std::time_t now) {
    const std::string reminders = root + "/Reminders/";
    std::filesystem::create_directories(reminders + "Old_Reminders");
    for (int i = 0; i < count; ++i) {
        Write(reminders, i, now);
    }
    // Brings the files into the page cache, so the page is not charged for their first read from
    // disk.
    bench::ReadAllRaw(reminders);
    test::FakeReminderPageHost host;
    platform::FakeTray tray;
    // Declared after the host and the tray it is given, so it is destroyed before them.
    std::unique_ptr<CReminderPP> page;
    Run run;
    run.start = ThreadCpuMs([&] {
        CReminderPP::Options o;
        o.folders = ReminderFolders::Below(reminders);
        // A fixed time and stopped timers keep the measured work down to what is called here.
        o.clock = [now] { return now; };
        o.clockWatch = std::make_unique<platform::FakeClockChangeWatch>();
        o.startTimers = false;
        page = std::make_unique<CReminderPP>(std::move(o), host, tray);
    });
    // Index `count` is one past the loop above, so this is a new event. The empty folder holds one
    // file from here on.
    Write(reminders, count, now);
    // What the program does when another program tells it a file changed.
    run.change = ThreadCpuMs([&] { page->RefreshSortFill(); });
    run.fill = ThreadCpuMs([&] { page->FillList(false); });
    run.rows = page->List()->topLevelItemCount();
    return run;
}

} // namespace

int main(int argc, char** argv) {
    // The last argument 0 keeps a platform already set in the environment. Has to come before
    // QApplication, which picks the platform when it is built.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    std::string tmpl = (std::filesystem::temp_directory_path() / "mornbell-bench-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable string.
    const std::string root = mkdtemp(tmpl.data());
    // Set before the first page is built, so that the pages use stores inside the temporary
    // folder, which is removed at the end.
    SetSettingsStorePath(Hive::CurrentUser, root + "/user.sqlite3");
    SetSettingsStorePath(Hive::LocalMachine, root + "/machine.sqlite3");
    const std::time_t now = std::time(nullptr);

    Run empty = Measure(root + "/empty", 0, now);
    Run full = Measure(root + "/full", count, now);
    const double raw = ThreadCpuMs([&] { bench::ReadAllRaw(root + "/full/Reminders/"); });

    std::printf("reminder files: %d (UI-thread CPU)\n", count);
    std::printf("raw read of the files:           %9.1f ms\n", raw);
    std::printf("empty page: start %7.1f ms, refill after one file %7.1f ms\n", empty.start,
                empty.change);
    std::printf("full page:  start %7.1f ms, refill after one file %7.1f ms (%d rows)\n",
                full.start, full.change, full.rows);
    std::printf("full page:  list filled again without reading %7.1f ms\n", full.fill);
    std::printf("full/raw read: start %.1fx, refill %.1fx\n", full.start / raw, full.change / raw);
    std::filesystem::remove_all(root);
    return 0;
}
