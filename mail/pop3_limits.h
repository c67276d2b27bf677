#pragma once

#include <cstddef>

namespace mornbell::mail {

// Every bound the POP3 client sets on what a server sends, in one place.
// Each is far above what a real server sends and far below what could hurt
// the program: past a size bound a reply is refused (kNetLineTooLong)
// before it is stored, past the time bound it is given up (kNetTooSlow).

// A status line: the greeting, "+OK ..." and "-ERR ...". RFC 2449 allows
// 512 octets; some servers send longer greetings and error texts.
inline constexpr size_t kPop3StatusLineBytes = 4096;

// One line of a CAPA, LIST or UIDL listing ("n size", "n unique-id" of at
// most 70 characters, a capability with its arguments).
inline constexpr size_t kPop3ListingLineBytes = 1024;

// The lines of a CAPA listing; real servers announce a dozen.
inline constexpr size_t kPop3CapabilityLines = 100;

// A LIST or UIDL listing has one line per message that STAT counted; this
// many more are tolerated, and never more than the ceiling, whatever count
// the server claims.
inline constexpr size_t kPop3ListingSlackLines = 100;
inline constexpr size_t kPop3ListingMaxLines = 250000;

// The header block that TOP n 0 returns. Mail transfer agents refuse or cut
// headers far smaller than this.
inline constexpr size_t kPop3HeaderBytes = size_t{1} << 20;

// A whole message (RETR); a larger one is refused rather than read.
inline constexpr size_t kPop3MessageBytes = size_t{512} << 20;

// What is kept of a reply that failed, for the error report.
inline constexpr size_t kPop3KeptReplyBytes = 4096;

// What a size from the listing may reserve before the bytes are there.
inline constexpr size_t kPop3ReserveBytes = size_t{4} << 20;

// Pipelining: the replies expected to commands already written, counted
// in bytes, stay below kPop3PipelineBytes; commands are written once there
// is room for kPop3PipelineRefillBytes more. A TOP reply is expected to be
// its message's listed size, at most kPop3ExpectedHeaderBytes (the header
// blocks of real mail are smaller; a larger one only borrows room). While
// commands are written, replies are read ahead up to kPop3ReadAheadBytes,
// so that a server answering them never waits on us while we wait on it.
inline constexpr size_t kPop3PipelineBytes = size_t{2} << 20;
inline constexpr size_t kPop3PipelineRefillBytes = kPop3PipelineBytes / 8;
inline constexpr size_t kPop3ExpectedHeaderBytes = 4096;
inline constexpr size_t kPop3ReadAheadBytes = size_t{4} << 20;

// Time: besides the inactivity time-out, each reply must be complete within
// this many inactivity time-outs from its start, plus one second for every
// kPop3LowSpeedBytesPerSecond bytes it brought (so a large message on a slow
// line still arrives, and a server that drips a byte now and then does not).
inline constexpr int kPop3ReplyDeadlineTimeouts = 3;
inline constexpr size_t kPop3LowSpeedBytesPerSecond = 1024;

} // namespace mornbell::mail
