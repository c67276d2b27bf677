/*
 * Turns lines from a POP3 server into checked values and bounds how much of a reply is accepted.
 * The number parsers share TakeNumber() and answer an unusable line with false. For multi-line
 * replies a budget function sets the limits, ReplyMeter counts against them, and
 * MultiLineCollector stores the lines that fit. NumberTable holds listing values by message
 * number: Put() for each line, then Finish(), then Find() and Erase().
 */
#include "mail/pop3_reply.h"

#include "mail/pop3_limits.h"

#include <algorithm>
#include <climits>

namespace mornbell::mail {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view SkipBlanks(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) {
        ++i;
    }
    return s.substr(i);
}

// Leading decimal digits, at most `limit`; false when there are none or
// the value is above the limit.
bool TakeNumber(std::string_view& s, uint64_t limit, uint64_t& value) {
    size_t i = 0;
    value = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        uint64_t digit = static_cast<uint64_t>(s[i] - '0');
        // Tests before multiplying, so `value` cannot wrap. With limit 4294967295 and value
        // 429496729, digit 5 passes (4294967290 / 10 = 429496729) and digit 6 does not (4294967289
        // / 10 = 429496728).
        if (value > (limit - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
        ++i;
    }
    if (i == 0) {
        return false;
    }
    s.remove_prefix(i);
    return true;
}

// Zero is refused since numbers start at 1. `number` may be written even when the result is false
// ("12x"), and an empty rest passes, so callers check for that themselves.
bool TakeMessageNumber(std::string_view& s, int& number) {
    uint64_t v = 0;
    s = SkipBlanks(s);
    if (!TakeNumber(s, INT_MAX, v) || v == 0) {
        return false;
    }
    number = static_cast<int>(v);
    return s.empty() || IsBlank(s[0]);
}

} // namespace

bool IsPositiveReply(std::string_view line) {
    return line.size() >= 3 && line[0] == '+' && (line[1] == 'O' || line[1] == 'o') &&
           (line[2] == 'K' || line[2] == 'k');
}

bool ParseStatReply(std::string_view line, int& count, uint64_t& size) {
    if (!IsPositiveReply(line)) {
        return false;
    }
    std::string_view s = line.substr(3);
    if (s.empty() || !IsBlank(s[0])) {
        return false;
    }
    s = SkipBlanks(s);
    uint64_t c = 0;
    if (!TakeNumber(s, INT_MAX, c) || s.empty() || !IsBlank(s[0])) {
        return false;
    }
    s = SkipBlanks(s);
    uint64_t z = 0;
    if (!TakeNumber(s, UINT64_MAX, z) || (!s.empty() && !IsBlank(s[0]))) {
        return false;
    }
    // Both outputs are set only here, after the checks: "+OK 2 320" gives 2 and 320, and a refused
    // line changes neither.
    count = static_cast<int>(c);
    size = z;
    return true;
}

bool ParseListLine(std::string_view line, int& number, uint32_t& size) {
    std::string_view s = line;
    if (!TakeMessageNumber(s, number) || s.empty()) {
        return false;
    }
    s = SkipBlanks(s);
    uint64_t v = 0;
    if (!TakeNumber(s, UINT32_MAX, v)) {
        return false;
    }
    // Servers may add text after the size (RFC 1939 allows it).
    if (!s.empty() && !IsBlank(s[0])) {
        return false;
    }
    size = static_cast<uint32_t>(v);
    return true;
}

bool ParseUidlLine(std::string_view line, int& number, std::string& uid) {
    std::string_view s = line;
    if (!TakeMessageNumber(s, number) || s.empty()) {
        return false;
    }
    s = SkipBlanks(s);
    while (!s.empty() && IsBlank(s.back())) {
        s.remove_suffix(1);
    }
    if (s.empty() || s.size() > 70) {
        return false;
    }
    for (char c : s) {
        if (c < 0x21 || c > 0x7E) {
            return false;
        }
    }
    uid.assign(s);
    return true;
}

std::string CapabilityName(std::string_view line) {
    std::string name;
    for (char c : line) {
        if (IsBlank(c)) {
            break;
        }
        name += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return name;
}

ReplyBudget CapabilityBudget() {
    return {kPop3CapabilityLines, kPop3CapabilityLines * (kPop3ListingLineBytes + 2)};
}

ReplyBudget ListingBudget(int count) {
    // A count of 50 gives 150 lines and 150 * 1026 = 153900 bytes; a negative one counts as 0.
    size_t lines = std::min(static_cast<size_t>(std::max(count, 0)) + kPop3ListingSlackLines,
                            kPop3ListingMaxLines);
    return {lines, lines * (kPop3ListingLineBytes + 2)};
}

ReplyBudget HeaderBudget() {
    // Each line costs at least its CR LF, so half as many lines as bytes is the most that could
    // fit.
    return {kPop3HeaderBytes / 2, kPop3HeaderBytes};
}

ReplyBudget MessageBudget(size_t maxBytes) {
    return {maxBytes / 2, maxBytes};
}

bool ReplyMeter::Take(size_t lineBytes) {
    size_t left = budget_.bytes - bytes_;
    // The subtraction is reached only when the line is no longer than `left`, so it cannot wrap.
    // With 10 bytes left a line of 8 fits and one of 9 does not, as CR LF needs 2.
    if (lines_ >= budget_.lines || lineBytes > left || left - lineBytes < 2) {
        return false;
    }
    ++lines_;
    bytes_ += lineBytes + 2;
    return true;
}

size_t ReplyMeter::Room(size_t lineLimit) const {
    size_t left = budget_.bytes - bytes_;
    return std::min(lineLimit, left >= 2 ? left - 2 : 0);
}

bool MultiLineCollector::Take(std::string_view line) {
    if (done_ || overflowed_) {
        return true;
    }
    // A lone dot ends the reply; otherwise the first dot is the one the sender added, so ".." is
    // stored as ".".
    if (!line.empty() && line[0] == '.') {
        if (line.size() == 1) {
            done_ = true;
            return true;
        }
        line.remove_prefix(1);
    }
    if (!meter_.Take(line.size())) {
        overflowed_ = true;
        return true;
    }
    out_.append(line);
    out_.append("\r\n");
    return false;
}

template <typename T> void NumberTable<T>::Put(int number, T value) {
    if (!entries_.empty() && entries_.back().first >= number) {
        sorted_ = false;
    }
    entries_.emplace_back(number, std::move(value));
}

template <typename T> void NumberTable<T>::Finish() {
    if (sorted_) {
        return;
    }
    // A stable sort keeps equal numbers in arrival order, so that unique() retains the first one
    // received.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    auto last = std::unique(entries_.begin(), entries_.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; });
    entries_.erase(last, entries_.end());
    sorted_ = true;
}

// Binary search, so Finish() must have run since the last Put(). The pointer holds until the table
// changes.
template <typename T> const T* NumberTable<T>::Find(int number) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), number,
                               [](const auto& e, int n) { return e.first < n; });
    return it != entries_.end() && it->first == number ? &it->second : nullptr;
}

template <typename T> void NumberTable<T>::Erase(int number) {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), number,
                               [](const auto& e, int n) { return e.first < n; });
    if (it != entries_.end() && it->first == number) {
        entries_.erase(it);
    }
}

template class NumberTable<uint32_t>;
template class NumberTable<std::string>;

} // namespace mornbell::mail
