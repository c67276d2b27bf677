/*
 * Finds a shortest edit script in two phases. The forward phase allows one more edit each round
 * and records how far every diagonal k = x - y gets, where x and y count the old and new items
 * used up. The backward phase walks from the ends of both lists to their starts through the saved
 * rows, so its steps come out last first and are reversed.
 */
#include "common/edit_script.h"

#include <algorithm>

namespace mornbell {

// The greedy forward search over diagonals, keeping each round's furthest
// points so that the path can be walked back.
std::optional<std::vector<EditStep>>
ShortestEditScript(size_t oldCount, size_t newCount,
                   const std::function<bool(size_t, size_t)>& same, size_t maxEdits) {
    const long n = static_cast<long>(oldCount);
    const long m = static_cast<long>(newCount);
    const long limit = std::min(static_cast<long>(maxEdits), n + m);
    const long offset = limit + 1;
    // Diagonals run from -(limit + 1) to limit + 1, as each round also looks at its neighbours:
    // with limit 2, offset is 3 and the 7 slots hold k from -3 to 3.
    std::vector<long> v(static_cast<size_t>(2 * limit + 3), 0);
    std::vector<std::vector<long>> trace;
    auto at = [&](std::vector<long>& row, long k) -> long& {
        return row[static_cast<size_t>(k + offset)];
    };
    long found = -1;
    for (long d = 0; d <= limit && found < 0; ++d) {
        // Saved before the round changes it, so trace[d] holds the points reached with d - 1
        // edits, which the walk back needs.
        trace.push_back(v);
        for (long k = -d; k <= d; k += 2) {
            long x = (k == -d || (k != d && at(v, k - 1) < at(v, k + 1))) ? at(v, k + 1)
                                                                          : at(v, k - 1) + 1;
            long y = x - k;
            while (x < n && y < m && same(static_cast<size_t>(x), static_cast<size_t>(y))) {
                ++x;
                ++y;
            }
            at(v, k) = x;
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
    }
    if (found < 0) {
        return std::nullopt;
    }
    std::vector<EditStep> steps;
    long x = n;
    long y = m;
    for (long d = found; d >= 0; --d) {
        std::vector<long>& row = trace[static_cast<size_t>(d)];
        const long k = x - y;
        // Must make the same choice as the forward search, ties included, or the walk leaves the
        // path that was found.
        const long previousK =
            (k == -d || (k != d && at(row, k - 1) < at(row, k + 1))) ? k + 1 : k - 1;
        const long previousX = at(row, previousK);
        const long previousY = previousX - previousK;
        while (x > previousX && y > previousY) {
            --x;
            --y;
            steps.push_back({EditStep::Keep, static_cast<size_t>(x), static_cast<size_t>(y)});
        }
        // Round 0 has only matches: its previous point is x = 0, y = -1, a made-up start that is
        // no edit.
        if (d > 0) {
            if (x == previousX) {
                steps.push_back({EditStep::Insert, 0, static_cast<size_t>(previousY)});
            } else {
                steps.push_back({EditStep::Remove, static_cast<size_t>(previousX), 0});
            }
        }
        x = previousX;
        y = previousY;
    }
    std::reverse(steps.begin(), steps.end());
    return steps;
}

} // namespace mornbell
