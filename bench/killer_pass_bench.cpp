// One pass of the window killer over the windows of the display, as the
// engine makes it: every client window listed with its class, title, type,
// size and protocols, each judged against the kill list. Prints the
// median and the fastest of N passes in milliseconds.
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

int main(int argc, char** argv) {
    int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    platform::ConfigureSettingsStore();
    auto windows = platform::XcbForeignWindows::Connect();
    if (!windows) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    popupkiller::KillerRules rules;
    popupkiller::ReadKillerRules(rules);
    std::vector<std::string> classes = popupkiller::ReadClassList();
    std::vector<double> ms;
    size_t listed = 0;
    size_t close = 0;
    for (int i = 0; i < passes; ++i) {
        auto start = std::chrono::steady_clock::now();
        std::vector<platform::ForeignWindow> all = windows->List();
        close = 0;
        for (const platform::ForeignWindow& w : all) {
            close += popupkiller::Judge(w, classes, rules).close ? 1 : 0;
        }
        listed = all.size();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("windows %zu entries %zu would close %zu median_ms %.3f min_ms %.3f\n", listed,
                rules.entries.size(), close, ms[ms.size() / 2], ms.front());
    return 0;
}
