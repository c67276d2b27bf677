// Opening the calendar over 10,000 reminder files, a tenth of them repeating
// daily or weekly, beside the reminder page over the same files: its start
// (every file read) and its refresh after one more file, in the same run.
// UI-thread CPU; offscreen platform; a settings store of its own.
#include "bench/reminder_bench_support.h"
#include "common/language_table.h"
#include "common/settings_key.h"
#include "platform/fake/fake_clock_change.h"
#include "platform/fake/fake_tray.h"
#include "reminders/calendar_days.h"
#include "reminders/event_input.h"
#include "reminders/recurrence.h"
#include "reminders/reminder_files.h"
#include "reminders/ui/calendar_dialog.h"
#include "reminders/ui/reminder_pp.h"
#include "tests/support/fake_shell_ports.h"

#include <QApplication>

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

// Reads the CPU clock of the calling thread, so time spent asleep or in other threads is not
// counted. The nanosecond difference may be negative and still adds up: 1 s and -500,000,000 ns
// give 1000 - 500 = 500 ms.
double ThreadCpuMs(const std::function<void()>& body) {
    timespec a{};
    timespec b{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    body();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    return (b.tv_sec - a.tv_sec) * 1e3 + (b.tv_nsec - a.tv_nsec) / 1e6;
}

// The index decides the kind of event: 0, 20 and 40 repeat daily, 10, 30 and 50 weekly, and the
// rest do not repeat. A failed write ends the program, so the figures are never taken over an
// incomplete folder.
void Write(const std::string& folder, int i, std::time_t now) {
    EventInput in = bench::BenchEvent(i, now, 2, false);
    in.repeat = i % 10 == 0;
    in.repeatUnit = kRepeatUnitTable[i % 20 == 0 ? kRepeatDaily : kRepeatWeekly].stored;
    std::optional<std::string> path = MakeReminderFileName(folder, in.year, in.month, in.day);
    if (!path || !SaveReminder(*path, BuildEventRecord(in, now))) {
        std::fprintf(stderr, "cannot write into %s\n", folder.c_str());
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv) {
    // The final 0 keeps a platform already set in the environment. This has to come before
    // QApplication, which reads the variable when it is constructed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const char* source = std::getenv("MORNBELL_SOURCE_DIR");
    const std::string lan =
        std::string(source != nullptr ? source : MORNBELL_SOURCE) + "/data/English.lan";
    LanguageLine(0, 1, lan.c_str());
    // mkdtemp writes the unique name over the X characters in place, so the template must be a
    // writable string.
    std::string tmpl = (std::filesystem::temp_directory_path() / "mornbell-bench-XXXXXX").string();
    const std::string root = mkdtemp(tmpl.data());
    // Both stores are moved under the temporary root before the pages are built, so the run works
    // on settings of its own.
    SetSettingsStorePath(Hive::CurrentUser, root + "/user.sqlite3");
    SetSettingsStorePath(Hive::LocalMachine, root + "/machine.sqlite3");
    const std::time_t now = std::time(nullptr);
    const std::string folder = root + "/Reminders/";
    std::filesystem::create_directories(folder + "Old_Reminders");
    for (int i = 0; i < count; ++i) {
        Write(folder, i, now);
    }
    bench::ReadAllRaw(folder);

    test::FakeReminderPageHost host;
    platform::FakeTray tray;
    std::unique_ptr<CReminderPP> page;
    // The clock is frozen at now, the same time the events were written with, and the timers stay
    // off, so no timed work mixes with the figure. The page outlives the lambda because the
    // refresh below needs it.
    const double start = ThreadCpuMs([&] {
        CReminderPP::Options o;
        o.folders = ReminderFolders::Below(folder);
        o.clock = [now] { return now; };
        o.clockWatch = std::make_unique<platform::FakeClockChangeWatch>();
        o.startTimers = false;
        page = std::make_unique<CReminderPP>(std::move(o), host, tray);
    });
    // The index count has not been used yet, so this adds a file. It is written outside the timed
    // call; with the default 10000 it is a daily repeating event.
    Write(folder, count, now);
    const double refresh = ThreadCpuMs([&] { page->RefreshSortFill(); });

    CCalendarDialog::Options o;
    o.sources = {folder, folder + "Old_Reminders/", ""};
    o.htmlFolder = root + "/HTML_files";
    o.clock = [now] { return now; };
    size_t cells = 0;
    // Measures the day computation by itself, so its share of the dialog's opening time can be
    // told apart.
    double days = ThreadCpuMs([&] {
        cells = BuildCalendarDays(o.sources, LocalDateOf(now).year, 0, o.clock).days.size();
    });
    std::unique_ptr<CCalendarDialog> calendar;
    const double open = ThreadCpuMs([&] { calendar = std::make_unique<CCalendarDialog>(o); });
    // The new dialog is built before the assignment destroys the old one, so this figure also
    // includes tearing down the first calendar.
    const double reopen = ThreadCpuMs([&] { calendar = std::make_unique<CCalendarDialog>(o); });

    // The extra one is the file written before the refresh.
    std::printf("reminder files: %d, a tenth repeating (UI-thread CPU)\n", count + 1);
    std::printf("reminder page start (reads every file): %9.1f ms\n", start);
    std::printf("reminder page refresh after one file:   %9.1f ms\n", refresh);
    std::printf("calendar days alone (%zu day cells):    %9.1f ms\n", cells, days);
    std::printf("calendar opened:                        %9.1f ms\n", open);
    std::printf("calendar opened again:                  %9.1f ms\n", reopen);
    std::printf("calendar / page start: %.2fx, calendar / refresh: %.2fx\n", open / start,
                open / refresh);
    // The dialog and the page go first, so that neither is still alive when its folder is removed.
    calendar.reset();
    page.reset();
    std::filesystem::remove_all(root);
    return 0;
}
