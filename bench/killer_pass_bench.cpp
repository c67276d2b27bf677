// One pass of the window killer over the windows of the display, as the
// engine makes it: every client window listed with its class, title, type,
// size and protocols, each judged against the kill list. "cold" passes
// each open a connection of their own and read every window; "warm" passes
// share one connection, as the engine's do, and re-read only what changed.
// Prints the median and the fastest of each in milliseconds.
//   killer_pass_bench [passes]
#include "platform/paths.h"
#include "platform/x11/xcb_foreign_windows.h"
#include "popupkiller/browser_classes.h"
#include "popupkiller/killer_rules.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace mornbell;

namespace {

struct Result {
    size_t listed = 0;
    size_t close = 0;
};

Result Pass(platform::ForeignWindows& windows, const std::vector<std::string>& classes,
            const popupkiller::KillerRules& rules) {
    Result r;
    std::vector<platform::ForeignWindow> all = windows.List();
    for (const platform::ForeignWindow& w : all) {
        r.close += popupkiller::Judge(w, classes, rules).close ? 1 : 0;
    }
    r.listed = all.size();
    return r;
}

void Print(const char* what, std::vector<double>& ms, const Result& r, size_t entries) {
    std::sort(ms.begin(), ms.end());
    std::printf("%s: windows %zu entries %zu would close %zu median_ms %.3f min_ms %.3f\n", what,
                r.listed, entries, r.close, ms[ms.size() / 2], ms.front());
}

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace

int main(int argc, char** argv) {
    int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    platform::ConfigureSettingsStore();
    popupkiller::KillerRules rules;
    popupkiller::ReadKillerRules(rules);
    std::vector<std::string> classes = popupkiller::ReadClassList();

    std::vector<double> cold;
    Result r;
    for (int i = 0; i < std::max(1, passes / 5); ++i) {
        auto start = std::chrono::steady_clock::now();
        auto windows = platform::XcbForeignWindows::Connect();
        if (!windows) {
            std::fprintf(stderr, "no X display\n");
            return 1;
        }
        r = Pass(*windows, classes, rules);
        cold.push_back(Since(start));
    }
    Print("cold pass", cold, r, rules.entries.size());

    auto windows = platform::XcbForeignWindows::Connect();
    Pass(*windows, classes, rules);
    std::vector<double> warm;
    for (int i = 0; i < passes; ++i) {
        auto start = std::chrono::steady_clock::now();
        r = Pass(*windows, classes, rules);
        warm.push_back(Since(start));
    }
    Print("warm pass", warm, r, rules.entries.size());
    return 0;
}
