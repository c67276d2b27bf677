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

// Collects the lines of a multi-line reply after its status line: undoes
// the dot-stuffing, ends at the lone ".", and joins the lines with CR LF so
// that a message comes back as the server stored it.
class MultiLineCollector {
public:
    explicit MultiLineCollector(std::string& out) : out_(out) {}
    // Takes one line without its line end; true once the terminator came.
    bool Take(std::string_view line);
    bool Done() const { return done_; }

private:
    std::string& out_;
    bool done_ = false;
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
