// Loads each language file given with its code page conversion, against
// the byte rules alone (the file read raw). Prints the best of some rounds.
#include "common/language_table.h"
#include "common/regular_file.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Returns the fastest of the rounds in milliseconds. With no rounds f never runs and the start
// value of 1e100 comes back.
template <typename F> double BestMs(int rounds, F f) {
    double best = 1e100;
    for (int r = 0; r < rounds; ++r) {
        auto start = std::chrono::steady_clock::now();
        f();
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        best = ms < best ? ms : best;
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: language_load_bench FILE.lan... [--rounds N]\n");
        return 2;
    }
    int rounds = 20;
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        // Takes effect for the files named after it; those before it run with the earlier count.
        // As the last argument, with no number following, it is treated as a file name.
        if (std::string(argv[i]) == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
            continue;
        }
        std::string bytes;
        // Stops before any timing if the file cannot be read within the limit of 8 MiB (8u << 20
        // is 8388608 bytes).
        if (!mornbell::ReadRegularFile(argv[i], bytes, 8u << 20)) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        size_t check = 0;
        // The baseline: reading the file and splitting it into lines, with no conversion.
        double raw = BestMs(rounds, [&] {
            std::string again;
            mornbell::ReadRegularFile(argv[i], again, 8u << 20);
            check += mornbell::CLanguageTable::SplitLines(again).size();
        });
        // A new table each round, so nothing loaded earlier shortens the work.
        double converted = BestMs(rounds, [&] {
            mornbell::CLanguageTable table;
            mornbell::LanguageLoadHooks hooks;
            table.Load(argv[i], hooks);
            check += static_cast<size_t>(table.Count());
        });
        double ratio = converted / raw;
        std::printf("%s: raw %.3f ms, loaded %.3f ms, %.2f times (%zu)\n", argv[i], raw, converted,
                    ratio, check);
        // One slow file is enough for exit status 1, whatever follows: 2 ms raw and 7 ms loaded
        // give 3.5, which is above 3.0.
        status |= ratio > 3.0 ? 1 : 0;
    }
    return status;
}
