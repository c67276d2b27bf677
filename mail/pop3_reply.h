#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mornbell::mail {

// Parsing of what a POP3 server sends, apart from the socket so that it can
// be tested and fuzzed on its own. Nothing here trusts a number from the
// server for more than a bounds check.

// "+OK" in any case at the start of a status line.
bool IsPositiveReply(std::string_view line);

// "+OK count size": both numbers must be present and in range.
bool ParseStatReply(std::string_view line, int& count, uint64_t& size);

// One line of a LIST or UIDL listing: "number value". The number is 1 or
// more; a LIST value must fit 32 bits; a unique-id is 1 to 70 printable
// characters (0x21 to 0x7E).
bool ParseListLine(std::string_view line, int& number, uint32_t& size);
bool ParseUidlLine(std::string_view line, int& number, std::string& uid);

// The capability name of one line of a CAPA listing, in capitals.
std::string CapabilityName(std::string_view line);

// The most a multi-line reply may hold after its status line, counted
// without the terminating ".": lines, and bytes as they are stored (each
// line with CR LF). See pop3_limits.h for the numbers.
struct ReplyBudget {
    size_t lines = 0;
    size_t bytes = 0;
};
ReplyBudget CapabilityBudget();
// A LIST or UIDL listing after STAT counted `count` messages.
ReplyBudget ListingBudget(int count);
// The header block of TOP n 0.
ReplyBudget HeaderBudget();
// A whole message of at most maxBytes.
ReplyBudget MessageBudget(size_t maxBytes);

// Counts the lines of a reply against its budget.
class ReplyMeter {
public:
    explicit ReplyMeter(ReplyBudget budget) : budget_(budget) {}
    // False when a line of this many bytes (without its line end) passes
    // the budget; the line is then not counted.
    bool Take(size_t lineBytes);
    // The longest next line that still fits, never above `lineLimit`.
    size_t Room(size_t lineLimit) const;

private:
    ReplyBudget budget_;
    size_t lines_ = 0;
    size_t bytes_ = 0;
};

// Collects the lines of a multi-line reply after its status line: undoes
// the dot-stuffing, ends at the lone ".", and joins the lines with CR LF so
// that a message comes back as the server stored it. A line past the budget
// is not stored and ends the collection as Overflowed().
class MultiLineCollector {
public:
    MultiLineCollector(std::string& out, ReplyBudget budget) : out_(out), meter_(budget) {}
    // Takes one line without its line end; true once the terminator came
    // or the budget was passed.
    bool Take(std::string_view line);
    bool Done() const { return done_; }
    bool Overflowed() const { return overflowed_; }
    // The longest next line that may still come (for the socket's reader).
    size_t Room(size_t lineLimit) const { return meter_.Room(lineLimit); }

private:
    std::string& out_;
    ReplyMeter meter_;
    bool done_ = false;
    bool overflowed_ = false;
};

// A sorted table from message number to a value, filled from a listing.
// Entries exist only for lines the server really sent.
template <typename T> class NumberTable {
public:
    void Clear() { entries_.clear(); }
    void Put(int number, T value);
    // Sorts and drops duplicate numbers (the first wins); call after filling.
    void Finish();
    const T* Find(int number) const;
    void Erase(int number);
    size_t Count() const { return entries_.size(); }
    const std::vector<std::pair<int, T>>& Entries() const { return entries_; }

private:
    std::vector<std::pair<int, T>> entries_;
    bool sorted_ = true;
};

extern template class NumberTable<uint32_t>;
extern template class NumberTable<std::string>;

} // namespace mornbell::mail
