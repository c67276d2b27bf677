/*
 * Holds one conversation with a POP3 server, from opening the connection to QUIT. Commands go out
 * through SendCommand() or, several at once, through the connection itself; replies are read by
 * ReadStatus() and, when they have more lines, ReadBody() or ReadListing(). They must be read
 * completely and in the order of their commands. STAT supplies the count that bounds LIST and
 * UIDL, and LIST supplies the sizes that TOP and RETR look up first. The reason of a failure is
 * recorded in error_ and lastResponse_.
 */
#include "mail/pop3_session.h"

#include "common/own_lines.h"
#include "mail/pop3_limits.h"

#include <algorithm>

namespace mornbell::mail {
namespace {

// Messages expected to hold this many bytes or fewer report no percentages; it also keeps the
// divisor in ReadBody() above zero.
constexpr size_t kProgressThreshold = 3000;

bool HasLineBreakOrNul(std::string_view s) {
    // The length 3 is given because the set itself holds a NUL, at which a plain literal would
    // end.
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

} // namespace

std::string Pop3ErrorText(int code) {
    switch (code) {
    case kPop3BadArgument:
        return OwnText(kLinePop3LineBreakInLogin);
    case kPop3UserRejected:
        return OwnText(kLinePop3UserRejected);
    case kPop3PassRejected:
        return OwnText(kLinePop3PassRejected);
    case kPop3NoStls:
        return OwnText(kLineNoStlsHowToAllow, {OwnText(kLineNotEncrypted), OwnText(kLineSecurity)});
    case kPop3NoSuchMessage:
        return OwnText(kLinePop3NoSuchMessage);
    default:
        return NetErrorText(code);
    }
}

Pop3Session::Pop3Session(Pop3Options options) : options_(std::move(options)) {}

// Under POP3, deletions take effect when the session ends with QUIT, so leaving scope while
// connected also asks the server to carry out earlier DELE commands.
Pop3Session::~Pop3Session() {
    if (connected_) {
        Quit();
    }
}

int Pop3Session::Fail(int code) {
    error_ = code;
    return 0;
}

// Prefers unread bytes from the server as the error text, then the connection's own detail; with
// neither, lastResponse_ stays as it was. With connected_ false, a Quit() that follows sends
// nothing.
int Pop3Session::FailFromConnection() {
    std::string pending = conn_.PendingText(kPop3KeptReplyBytes);
    if (!pending.empty()) {
        lastResponse_ = pending;
    } else if (!conn_.ErrorDetail().empty()) {
        lastResponse_ = conn_.ErrorDetail();
    }
    if (options_.progress) {
        options_.progress(-1);
    }
    // Whatever the server still sends belongs to the reply that failed: the
    // conversation is out of step and cannot go on.
    int code = conn_.LastError();
    conn_.Close();
    connected_ = false;
    return Fail(code);
}

// The rest of the reply is still unread, so the next command could not be matched with its answer;
// hence the close. The start of the offending line is kept.
int Pop3Session::FailOverBudget(std::string_view line) {
    lastResponse_.assign(line.substr(0, std::min(line.size(), kPop3KeptReplyBytes)));
    if (options_.progress) {
        options_.progress(-1);
    }
    conn_.Close();
    connected_ = false;
    return Fail(kNetLineTooLong);
}

void Pop3Session::Trace(const std::string& text, const std::string& detail) {
    if (options_.trace) {
        options_.trace(detail.empty() ? text : text + " " + detail);
    }
}

// An exact comparison: CapabilityName() stored the names in capitals, so `name` must be in
// capitals too.
bool Pop3Session::HasCapability(std::string_view name) const {
    return std::find(capabilities_.begin(), capabilities_.end(), name) != capabilities_.end();
}

std::string Pop3Session::UidOf(int n) const {
    const std::string* uid = uids_.Find(n);
    return uid != nullptr ? *uid : std::string();
}

// A refused argument leaves the connection open, as nothing was sent; a failed send closes it.
// `verb` is not checked, so it should be a constant.
bool Pop3Session::SendCommand(const std::string& verb, std::string_view argument) {
    // A line break in an argument would end the command early and start
    // another one of the sender's choosing.
    if (HasLineBreakOrNul(argument)) {
        lastResponse_ = OwnText(kLinePop3LineBreakInArgument);
        error_ = kPop3BadArgument;
        return false;
    }
    std::string line = verb;
    if (!argument.empty()) {
        line += ' ';
        line.append(argument);
    }
    line += "\r\n";
    if (!conn_.Send(line)) {
        FailFromConnection();
        return false;
    }
    return true;
}

// Fails in two ways that callers tell apart by error_. A negative reply sets kNetBadReply and
// leaves the connection open; a failed read ends the session through FailFromConnection().
// StartReply() belongs here alone: a body or listing read afterwards is part of the same reply.
bool Pop3Session::ReadStatus(std::string& line) {
    conn_.StartReply();
    std::string_view view;
    if (!conn_.ReadLine(view, kPop3StatusLineBytes)) {
        FailFromConnection();
        return false;
    }
    line.assign(view);
    if (!IsPositiveReply(line)) {
        lastResponse_ = line;
        error_ = kNetBadReply;
        return false;
    }
    return true;
}

bool Pop3Session::ReadBody(std::string& out, size_t expected, ReplyBudget budget,
                           bool withProgress) {
    out.clear();
    // The expected size is the server's claim, so it is capped: 5000 asks for 5100 bytes, while
    // 4294967295 asks for no more than kPop3ReserveBytes.
    out.reserve(std::min({expected + 100, kPop3ReserveBytes, budget.bytes}));
    bool report = withProgress && options_.progress && expected > kProgressThreshold;
    int lastPercent = -2;
    MultiLineCollector collector(out, budget);
    std::string_view line;
    for (;;) {
        // One more byte for the dot of a stuffed line.
        if (!conn_.ReadLine(line, collector.Room(budget.bytes) + 1)) {
            FailFromConnection();
            return false;
        }
        if (collector.Take(line)) {
            if (collector.Overflowed()) {
                FailOverBudget(line);
                return false;
            }
            break;
        }
        if (report) {
            // Adding half of `expected` rounds to the nearest: 1280 of 5000 bytes gives (128000 +
            // 2500) / 5000 = 26. The cap is needed because a message may be longer than the
            // listing said.
            int percent = static_cast<int>(
                std::min<size_t>(100, (out.size() * 100 + expected / 2) / expected));
            if (percent != lastPercent) {
                options_.progress(percent);
                lastPercent = percent;
            }
        }
    }
    return true;
}

// Reads on from a status line already accepted. `each` gets the lines as they arrive, so when the
// result is false it may have seen part of the listing.
bool Pop3Session::ReadListing(ReplyBudget budget,
                              const std::function<void(std::string_view)>& each) {
    ReplyMeter meter(budget);
    std::string_view line;
    for (;;) {
        if (!conn_.ReadLine(line, kPop3ListingLineBytes + 1)) {
            FailFromConnection();
            return false;
        }
        if (line == ".") {
            return true;
        }
        if (!line.empty() && line[0] == '.') {
            line.remove_prefix(1);
        }
        if (!meter.Take(line.size())) {
            FailOverBudget(line);
            return false;
        }
        each(line);
    }
}

int Pop3Session::Capa() {
    return SendCommand("CAPA") ? ReadCapa() : 0;
}

// Separate from Capa() because the pipelined login has already sent the command. A refusal counts
// as success with an empty list, and capaAnswered_ false tells later code that the capabilities
// are unknown.
int Pop3Session::ReadCapa() {
    capabilities_.clear();
    capaAnswered_ = false;
    std::string status;
    if (!ReadStatus(status)) {
        // An old server without CAPA: not an error of the session.
        return error_ == kNetBadReply ? 1 : 0;
    }
    capaAnswered_ = true;
    return ReadListing(CapabilityBudget(),
                       [&](std::string_view line) {
                           std::string name = CapabilityName(line);
                           if (!name.empty()) {
                               capabilities_.push_back(name);
                           }
                       })
               ? 1
               : 0;
}

// Runs greeting, CAPA, STLS if asked for, login, and CAPA again if it was answered before. Once
// the connection is open, a failure at any step closes it, so no half-made session remains. Where
// a step was refused, kNetBadReply is translated into a code that names the step.
int Pop3Session::Connect(const std::string& host, const std::string& user,
                         const std::string& password, int port) {
    error_ = 0;
    lastResponse_.clear();
    if (HasLineBreakOrNul(user) || HasLineBreakOrNul(password)) {
        lastResponse_ = OwnText(kLinePop3LineBreakInLogin);
        return Fail(kPop3BadArgument);
    }
    Trace("Attempting to create a comunication socket");
    Trace("Attempting to connect to POP3 server:", host);
    TransportOptions t;
    t.timeoutMs = options_.timeoutMs;
    t.verifyCertificate = options_.verifyCertificate;
    t.pinnedSha256 = options_.pinnedSha256;
    t.abortFlag = options_.abortFlag;
    t.replyDeadlineMs = static_cast<long long>(kPop3ReplyDeadlineTimeouts) * options_.timeoutMs;
    t.lowSpeedBytesPerSecond = kPop3LowSpeedBytesPerSecond;
    // Upgrade also starts in plain text; TLS is switched on later through STLS, before the user
    // name is sent.
    TlsMode first = options_.security == TlsMode::Implicit ? TlsMode::Implicit : TlsMode::None;
    if (!conn_.Open(host, port, first, t)) {
        FailFromConnection();
        Trace("FAILED to connect to server !\nLast response", lastResponse_);
        return 0;
    }
    Trace("We're now connected !");
    connected_ = true;
    std::string line;
    if (!ReadStatus(line)) {
        Trace("Failed while connected to read a command response from the POP3 server\nLast "
              "response:",
              lastResponse_);
        int code = error_;
        Quit();
        return Fail(code);
    }
    if (!Capa()) {
        int code = error_;
        Quit();
        return Fail(code);
    }
    if (options_.security == TlsMode::Upgrade) {
        // If CAPA itself was refused, STLS is still tried, since its absence is not proven. A
        // refused STLS ends the attempt; the login does not go on in plain text.
        if (capaAnswered_ && !HasCapability("STLS")) {
            // The server refused nothing: the reason is in the error text.
            lastResponse_.clear();
            Quit();
            return Fail(kPop3NoStls);
        }
        if (!SendCommand("STLS") || !ReadStatus(line)) {
            int code = error_ == kNetBadReply ? kPop3NoStls : error_;
            Quit();
            return Fail(code);
        }
        if (!conn_.StartTls()) {
            FailFromConnection();
            int code = error_;
            conn_.Close();
            connected_ = false;
            return Fail(code);
        }
        // Capabilities seen before TLS may have been forged.
        if (!Capa()) {
            int code = error_;
            Quit();
            return Fail(code);
        }
    }
    // With pipelining the login takes one round trip: USER, PASS and the
    // CAPA after them go out together and are answered in order.
    const bool pipelined = capaAnswered_ && HasCapability("PIPELINING");
    Trace("Sending user name:", user);
    // The joined text bypasses the argument check of SendCommand(); the test of both strings at
    // the top of Connect() covers it. The replies must then be read in the same order: USER, PASS,
    // CAPA.
    if (pipelined ? !conn_.Send("USER " + user + "\r\nPASS " + password + "\r\nCAPA\r\n")
                  : !SendCommand("USER", user)) {
        if (pipelined) {
            FailFromConnection();
        }
        Trace("Failed to send the USER command to the POP3 server.\nLast response:", lastResponse_);
        int code = error_;
        Quit();
        return Fail(code);
    }
    if (!ReadStatus(line)) {
        Trace("Failed while connected to read a USER command response from the POP3 "
              "server.\nLast response:",
              lastResponse_);
        int code = error_ == kNetBadReply ? kPop3UserRejected : error_;
        Quit();
        return Fail(code);
    }
    Trace("Sending password:");
    if (!pipelined && !SendCommand("PASS", password)) {
        Trace("Failed to send the PASS command to the POP3 server.\nLast response:", lastResponse_);
        int code = error_;
        Quit();
        return Fail(code);
    }
    if (!ReadStatus(line)) {
        Trace("Failed while connected to read a PASS command response from the POP3 "
              "server.\nLast response:",
              lastResponse_);
        int code = error_ == kNetBadReply ? kPop3PassRejected : error_;
        Quit();
        return Fail(code);
    }
    // Some servers announce more once the user is known.
    if (capaAnswered_ && !(pipelined ? ReadCapa() : Capa())) {
        int code = error_;
        Quit();
        return Fail(code);
    }
    Trace("WE ARE CONNECTED and loged in!");
    return 1;
}

// Returns 1 only when the server confirmed. A failed QUIT puts the earlier error and text back, so
// that the reason for ending the session is not replaced. conn_ is closed in either case.
int Pop3Session::Quit() {
    int result = 0;
    if (connected_) {
        std::string line;
        int saved = error_;
        std::string savedResponse = lastResponse_;
        result = SendCommand("QUIT") && ReadStatus(line) ? 1 : 0;
        if (result == 0) {
            error_ = saved;
            lastResponse_ = savedResponse;
        }
        connected_ = false;
        countKnown_ = false;
        sizesLoaded_ = false;
        uidlLoaded_ = false;
    }
    conn_.Close();
    return result;
}

int Pop3Session::Stat(int& count, uint64_t& size) {
    std::string line;
    if (!connected_) {
        return Fail(kNetClosed);
    }
    if (!SendCommand("STAT") || !ReadStatus(line)) {
        return 0;
    }
    if (!ParseStatReply(line, count, size)) {
        lastResponse_ = line;
        return Fail(kNetBadReply);
    }
    count_ = count;
    countKnown_ = true;
    return 1;
}

int Pop3Session::List() {
    if (!connected_) {
        return Fail(kNetClosed);
    }
    // ReadSizes() relies on count_ for its budget and for the highest number it accepts, so STAT
    // has to come first.
    if (!countKnown_) {
        int count = 0;
        uint64_t size = 0;
        if (!Stat(count, size)) {
            return 0;
        }
    }
    if (!SendCommand("LIST")) {
        return 0;
    }
    return ReadSizes();
}

// Reads the reply to a LIST already sent, by List() or together with UIDL. A refusal leaves the
// table alone; a failure part-way may leave some entries, but sizesLoaded_ is then false.
int Pop3Session::ReadSizes() {
    std::string status;
    if (!ReadStatus(status)) {
        return 0;
    }
    sizes_.Clear();
    sizesLoaded_ = false;
    bool ok = ReadListing(ListingBudget(count_), [&](std::string_view line) {
        int n = 0;
        uint32_t size = 0;
        // Only numbers the mailbox can hold; the table grows with the lines
        // really received, never with a count the server claims.
        if (ParseListLine(line, n, size) && n <= count_) {
            sizes_.Put(n, size);
        }
    });
    sizes_.Finish();
    sizesLoaded_ = ok;
    return ok ? 1 : 0;
}

// Three results: 1 with `size` set, 0 when the listing failed, kNoSuchMessage when it lacks n.
// Callers therefore compare with 1.
int Pop3Session::Size(int n, uint32_t& size) {
    if (!sizesLoaded_ && !List()) {
        return 0;
    }
    const uint32_t* found = sizes_.Find(n);
    if (found == nullptr) {
        // Nothing was asked of the server; the reason is ours.
        lastResponse_.clear();
        error_ = kPop3NoSuchMessage;
        return kNoSuchMessage;
    }
    size = *found;
    return 1;
}

int Pop3Session::PrepareMessage(int n, uint32_t& size) {
    if (!connected_) {
        return Fail(kNetClosed);
    }
    return Size(n, size);
}

int Pop3Session::Top(int n, std::string& headers) {
    uint32_t size = 0;
    int r = PrepareMessage(n, size);
    if (r != 1) {
        return r;
    }
    std::string status;
    if (!SendCommand("TOP", std::to_string(n) + " 0") || !ReadStatus(status)) {
        return 0;
    }
    return ReadBody(headers, std::min<size_t>(size, 64 * 1024), HeaderBudget(), false) ? 1 : 0;
}

int Pop3Session::Retr(int n, std::string& message) {
    uint32_t size = 0;
    int r = PrepareMessage(n, size);
    if (r != 1) {
        return r;
    }
    std::string status;
    if (!SendCommand("RETR", std::to_string(n)) || !ReadStatus(status)) {
        return 0;
    }
    if (!ReadBody(message, size, MessageBudget(options_.maxMessageBytes), true)) {
        return 0;
    }
    // ReadBody() can end below 100 when the listed size was too high, so completion is reported
    // here.
    if (options_.progress && size > kProgressThreshold) {
        options_.progress(100);
    }
    return 1;
}

// The server judges n; it is not looked up here. After a positive reply the entries go, so Size()
// answers kNoSuchMessage and TopRange() passes the message over. count_ stays, since the remaining
// messages keep their numbers.
int Pop3Session::Dele(int n) {
    if (!connected_) {
        return Fail(kNetClosed);
    }
    if (!sizesLoaded_ && !List()) {
        return 0;
    }
    std::string status;
    if (!SendCommand("DELE", std::to_string(n)) || !ReadStatus(status)) {
        return 0;
    }
    // The server treats a deleted message as gone for the rest of the session.
    sizes_.Erase(n);
    uids_.Erase(n);
    return 1;
}

int Pop3Session::Uidl() {
    if (!connected_) {
        return Fail(kNetClosed);
    }
    if (capaAnswered_ && !HasCapability("UIDL")) {
        return 0;
    }
    // The listing is bounded by the message count.
    if (!countKnown_) {
        int count = 0;
        uint64_t size = 0;
        if (!Stat(count, size)) {
            return 0;
        }
    }
    // The sizes are wanted next (TOP, RETR): with pipelining both listings
    // come in one round trip.
    const bool sizesToo = !sizesLoaded_ && HasCapability("PIPELINING");
    if (sizesToo) {
        if (!conn_.Send("UIDL\r\nLIST\r\n")) {
            return FailFromConnection();
        }
    } else if (!SendCommand("UIDL")) {
        return 0;
    }
    // The replies come in the order sent, UIDL first. If UIDL was refused but the connection
    // stands, the LIST reply must still be read, or the next command would take it for its own.
    int result = ReadUids();
    if (sizesToo && connected_ && ReadSizes() != 1 && !connected_) {
        // The session is lost; a refused LIST alone is asked again later.
        return 0;
    }
    return result;
}

int Pop3Session::ReadUids() {
    std::string status;
    if (!ReadStatus(status)) {
        return 0;
    }
    uids_.Clear();
    bool ok = ReadListing(ListingBudget(count_), [&](std::string_view line) {
        int n = 0;
        std::string uid;
        if (ParseUidlLine(line, n, uid) && n <= count_) {
            uids_.Put(n, std::move(uid));
        }
    });
    uids_.Finish();
    uidlLoaded_ = ok;
    return ok ? 1 : 0;
}

// Fetches the headers of messages `first` to `last`, both included, in rising order. Without
// pipelining it calls Top() for each. Otherwise it runs a window: `sent` and `read` index
// `wanted`, the commands between them await replies, and inFlight is the sum of their expected
// sizes. Each turn tops up the window when there is room, writes what it can and reads one reply.
int Pop3Session::TopRange(int first, int last,
                          const std::function<bool(int n, const std::string& headers)>& each) {
    if (!connected_) {
        return Fail(kNetClosed);
    }
    if (!sizesLoaded_ && !List()) {
        return 0;
    }
    // Numbers to ask for: those the listing really holds, whatever count
    // the server claimed.
    std::vector<int> wanted;
    for (const auto& [n, size] : sizes_.Entries()) {
        if (n >= first && n <= last) {
            wanted.push_back(n);
        }
    }
    std::string headers;
    if (!HasCapability("PIPELINING")) {
        for (int n : wanted) {
            if (Top(n, headers) != 1) {
                return 0;
            }
            if (!each(n, headers)) {
                break;
            }
        }
        return 1;
    }
    // What a reply may bring, for the bound on what is in flight.
    auto expected = [&](int n) {
        const uint32_t* size = sizes_.Find(n);
        size_t body = size != nullptr ? std::min<size_t>(*size, kPop3ExpectedHeaderBytes)
                                      : kPop3ExpectedHeaderBytes;
        // A listed size of 20000 counts as 4096 + 32 = 4128 bytes, one of 10 as 64 + 32 = 96.
        return std::max<size_t>(body, 64) + 32;
    };
    size_t sent = 0;
    size_t read = 0;
    size_t inFlight = 0;
    int result = 1;
    bool stop = false;
    // Commands not yet taken by the socket; pendingDone of them went out.
    std::string pending;
    size_t pendingDone = 0;
    // After a stop the loop goes on until `read` equals `sent`, since commands already queued will
    // be answered.
    while (read < sent || (!stop && sent < wanted.size())) {
        // Refills in batches rather than one command per reply. At 4128 bytes each, 508 commands
        // fill the 2097152; more are added once inFlight is 1835008 or less, that is after 64
        // replies. read == sent lets one through whenever nothing is in flight.
        if (!stop && sent < wanted.size() &&
            (read == sent || inFlight + kPop3PipelineRefillBytes <= kPop3PipelineBytes)) {
            while (sent < wanted.size() &&
                   (read == sent || inFlight + expected(wanted[sent]) <= kPop3PipelineBytes)) {
                pending += "TOP " + std::to_string(wanted[sent]) + " 0\r\n";
                inFlight += expected(wanted[sent]);
                ++sent;
            }
        }
        // Either everything is written, or replies wait in the buffer: the
        // next reply never waits on a command of ours still unwritten.
        if (pendingDone < pending.size()) {
            size_t written = 0;
            if (!conn_.SendReading(std::string_view(pending).substr(pendingDone),
                                   kPop3ReadAheadBytes, written)) {
                return FailFromConnection();
            }
            pendingDone += written;
            if (pendingDone == pending.size()) {
                pending.clear();
                pendingDone = 0;
            }
        }
        std::string status;
        int n = wanted[read++];
        // Must give the amount added when the command was queued, so sizes_ may not change during
        // the loop.
        inFlight -= expected(n);
        if (!ReadStatus(status)) {
            if (error_ != kNetBadReply) {
                return 0;
            }
            // The rest of the replies are still on their way; read them so
            // the session stays in step, then report the failure.
            result = 0;
            stop = true;
            continue;
        }
        const uint32_t* size = sizes_.Find(n);
        if (!ReadBody(headers, size != nullptr ? std::min<size_t>(*size, 64 * 1024) : 0,
                      HeaderBudget(), false)) {
            return 0;
        }
        // `each` runs while replies to later commands may be on their way, so it must not send
        // commands on this session. After a stop the headers are still read but dropped.
        if (!stop && !each(n, headers)) {
            stop = true;
        }
    }
    return result;
}

} // namespace mornbell::mail
