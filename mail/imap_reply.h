#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mornbell::mail {

// Bounds on what an IMAP server sends, each far above what a real server
// sends and far below what could hurt the program.

// One line of a reply between literals (a FETCH line of a large mailbox
// stays far below this; so does a CAPABILITY line).
inline constexpr size_t kImapLineBytes = 64 * 1024;
// Parenthesised lists inside one reply (FETCH data with BODYSTRUCTURE goes
// a few levels deep).
inline constexpr size_t kImapNestingDepth = 16;
// Literals in one reply; the list's FETCH lines carry one each.
inline constexpr size_t kImapLiteralsPerReply = 16;
// Values of one reply, counted over all lists.
inline constexpr size_t kImapValuesPerReply = 4096;
// A header block fetched with BODY.PEEK[HEADER].
inline constexpr size_t kImapHeaderBytes = size_t{1} << 20;
// A whole message fetched with BODY.PEEK[].
inline constexpr size_t kImapMessageBytes = size_t{512} << 20;
// What a literal's announced size may reserve before its bytes arrive.
inline constexpr size_t kImapReserveBytes = size_t{4} << 20;
// Untagged replies tolerated while one command runs, beyond the messages
// its own data accounts for (EXISTS, FLAGS, a server's notes).
inline constexpr size_t kImapUntaggedSlack = 1000;
// Replies a listing may bring, whatever EXISTS claimed.
inline constexpr size_t kImapListingMaxReplies = 250000;
// The header blocks of one listing, together.
inline constexpr size_t kImapListingBytes = size_t{256} << 20;
// What is kept of a reply that failed, for the error report.
inline constexpr size_t kImapKeptReplyBytes = 4096;

// One value of a reply: an atom (also numbers and flags like \Seen), a
// quoted string or literal, NIL, or a parenthesised list.
struct ImapValue {
    enum class Kind { Atom, String, Nil, List };
    Kind kind = Kind::Atom;
    std::string text;
    std::vector<ImapValue> items;
};

// One whole reply, with its literals.
struct ImapReply {
    enum class Kind { Untagged, Tagged, Continuation };
    Kind kind = Kind::Untagged;
    std::string tag;        // of a tagged reply
    bool hasNumber = false; // "* 12 EXISTS", "* 3 FETCH (...)"
    uint32_t number = 0;
    std::string name;              // OK, NO, BAD, BYE, PREAUTH, CAPABILITY, FETCH... in capitals
    std::string code;              // inside "[...]" of a status reply, as sent
    std::string text;              // the human text of a status reply or continuation
    std::vector<ImapValue> values; // the data of any other reply

    bool IsStatus() const;
};

// Gathers the lines and literals of one reply as they come off the socket.
// A line ending in "{n}" announces a literal of n bytes; its size is checked
// against what the reply may still hold before anything is read, and only a
// little is reserved for it, so a server's claim never allocates memory.
class ImapReplyReader {
public:
    enum class Step { NeedLine, NeedLiteral, Done, Failed };

    // maxBytes bounds the whole reply, lines and literals together.
    explicit ImapReplyReader(size_t maxBytes);

    // One line without its CR LF.
    Step TakeLine(std::string_view line);
    // After NeedLiteral: the announced size and the string to append its
    // bytes to (at most that many); then LiteralDone().
    size_t LiteralSize() const { return pendingLiteral_; }
    std::string& LiteralBuffer() { return literals_.back(); }
    Step LiteralDone();

    // The longest line that may come next.
    size_t LineRoom() const;
    // Parses what was gathered (after Done), moving the literals into the
    // reply; false with a reason. Call once.
    bool Parse(ImapReply& out, std::string& error);
    // What was gathered so far, for error reports.
    std::string Kept() const;
    const std::string& Error() const { return error_; }

private:
    Step Fail(std::string why);

    size_t maxBytes_;
    size_t used_ = 0;
    size_t pendingLiteral_ = 0;
    std::vector<std::string> lines_;
    std::vector<std::string> literals_;
    std::string error_;
};

// Parses a reply given as its lines and the literals between them (each line
// but the last ends in its literal's "{n}"). ImapReplyReader::Parse calls it.
bool ParseImapReply(const std::vector<std::string>& lines, std::vector<std::string>& literals,
                    ImapReply& out, std::string& error);

// A positive number of at most 32 bits ("nz-number"), all digits.
bool ParseImapNumber(std::string_view text, uint32_t& value);

// The value after `name` in FETCH data "(NAME value NAME value ...)"; the
// name is compared without case. Null when absent.
const ImapValue* FetchItem(const ImapValue& list, std::string_view name);
ImapValue* FetchItem(ImapValue& list, std::string_view name);

// A string argument of a command: quoted where that is possible, else
// empty with false (the caller refuses CR, LF and NUL, which no quoted
// string may hold).
bool QuoteImapString(std::string_view text, std::string& out);

} // namespace mornbell::mail
