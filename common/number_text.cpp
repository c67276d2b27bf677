/*
 * Turns stored decimal text into a number from INT_MIN to INT_MAX, stopping at the first byte that
 * is not a digit: "12ab" gives 12.
 */
#include "common/number_text.h"

#include <climits>

namespace mornbell {

long ParseLeadingNumber(std::string_view text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Saturate instead of overflowing on absurd stored numbers.
        if (value > static_cast<long long>(INT_MAX) + 1) {
            // One above INT_MAX is kept so that "-2147483648" still gives INT_MIN; without a minus
            // sign the value drops to INT_MAX below.
            value = static_cast<long long>(INT_MAX) + 1;
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > INT_MAX) {
        value = INT_MAX;
    }
    return static_cast<long>(value);
}

} // namespace mornbell
