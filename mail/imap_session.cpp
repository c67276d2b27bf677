/*
 * Runs an IMAP session over one connection: it connects, logs in under TLS, selects one folder,
 * then lists, fetches, flags and waits for news in it. Commands go through Run(), which tags them
 * and reads replies with ReadReply() until the matching tagged one; Idle() does this itself
 * because its command stays open. TakeState() gathers what replies say in passing, such as the
 * message count and the capabilities. LoadListing() fills entries_, and the message numbers
 * callers use are 1-based positions in it, not the server's sequence numbers. Dele() merely flags
 * a message; Quit() does the removing. Failures leave a code in error_ and the server's words in
 * lastResponse_.
 */
#include "mail/imap_session.h"

#include "common/own_lines.h"
#include "mail/imap_folder_name.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace mornbell::mail {
namespace {

// The length 3 is spelled out because a view built from the bare literal would end at its NUL and
// search for CR and LF alone.
bool HasLineBreakOrNul(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The cast to unsigned char matters: toupper() is undefined for the negative values that bytes
// above 127 have where char is signed.
std::string Upper(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    });
    return out;
}

std::string Base64(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size() because size() - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        auto n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                 static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                 static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[n >> 18];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    // One or two bytes are left over, padded with '=' to four characters: "M" gives "TQ==" and
    // "Ma" gives "TWE=".
    if (i < bytes.size()) {
        uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size()) {
            n |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        }
        out += kAlphabet[n >> 18];
        out += kAlphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// "1,5,7:9" of sorted UIDs.
std::string UidSet(std::vector<uint32_t> uids) {
    std::sort(uids.begin(), uids.end());
    std::string out;
    for (size_t i = 0; i < uids.size();) {
        size_t j = i;
        // The <= also swallows duplicates, so 5,5,6 becomes "5:6". The subtraction-free form
        // relies on the sort above.
        while (j + 1 < uids.size() && uids[j + 1] <= uids[j] + 1) {
            ++j;
        }
        if (!out.empty()) {
            out += ',';
        }
        out += std::to_string(uids[i]);
        if (uids[j] != uids[i]) {
            out += ':' + std::to_string(uids[j]);
        }
        i = j + 1;
    }
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

// A null list, which FetchItem() returns when the FETCH had no FLAGS, counts as the flag not being
// set.
bool HasFlag(const ImapValue* flags, std::string_view flag) {
    if (flags == nullptr) {
        return false;
    }
    return std::any_of(flags->items.begin(), flags->items.end(),
                       [&](const ImapValue& f) { return EqualsNoCase(f.text, flag); });
}

} // namespace

ImapSession::ImapSession(ImapOptions options) : options_(std::move(options)) {}

// Destroying a connected session is a full Quit(), so messages flagged by Dele() may be expunged
// here as well.
ImapSession::~ImapSession() {
    if (connected_) {
        Quit();
    }
}

// Codes particular to IMAP get their own text and the rest fall through to the network texts.
// Run() also uses kImapBadArgument for a refused command, and then lastResponse_ holds the more
// exact wording.
std::string ImapSession::LastErrorText() const {
    switch (error_) {
    case kImapBadArgument:
        return OwnText(kLinePop3LineBreakInLogin);
    case kImapLoginRejected:
        return OwnText(kLineImapLoginRejected);
    case kImapNoStartTls:
        return OwnText(kLineImapNoStartTls);
    case kImapNoSuchMessage:
        return OwnText(kLineImapNoSuchMessage);
    case kImapNotOverTls:
        return OwnText(kLineImapNotOverTls, {OwnText(kLineSecurity)});
    case kImapSelectFailed:
        return OwnText(kLineImapSelectFailed, {options_.folder});
    case kImapNoLoginMethod:
        return OwnText(kLineImapNoLoginMethod);
    default:
        return NetErrorText(error_);
    }
}

// Returns 0, the failure result of the public methods, so that callers can write "return
// Fail(code)".
int ImapSession::Fail(int code) {
    error_ = code;
    return 0;
}

// Records a transport failure and ends the session. Half-received text is preferred as
// lastResponse_, then the connection's own detail; with neither, the earlier text stays.
int ImapSession::FailFromConnection() {
    std::string pending = conn_.PendingText(kImapKeptReplyBytes);
    if (!pending.empty()) {
        lastResponse_ = pending;
    } else if (!conn_.ErrorDetail().empty()) {
        lastResponse_ = conn_.ErrorDetail();
    }
    if (options_.progress) {
        options_.progress(-1);
    }
    // The rest of the reply is still coming: the conversation is out of step.
    int code = conn_.LastError();
    conn_.Close();
    connected_ = false;
    return Fail(code);
}

// Ends the session over a reply that arrived but can't be accepted. Closing is needed because the
// rest of the conversation can no longer be matched to commands.
int ImapSession::FailProtocol(const std::string& why, const std::string& kept) {
    lastResponse_ = kept.empty() ? why : kept;
    Trace("Reply refused: " + why);
    if (options_.progress) {
        options_.progress(-1);
    }
    conn_.Close();
    connected_ = false;
    // The wording of the reason picks the code: "too many untagged replies" gives kNetLineTooLong,
    // "unexpected reply" gives kNetBadReply. Rewording a reason can therefore change the error
    // that callers see.
    return Fail(why.find("too") != std::string::npos ? kNetLineTooLong : kNetBadReply);
}

void ImapSession::Trace(const std::string& text) {
    if (options_.trace) {
        options_.trace(text);
    }
}

// Compares whole words, so a mechanism must be asked for in full, as in "AUTH=PLAIN". Both sides
// are in capitals, since TakeCapabilities() stores them that way.
bool ImapSession::HasCapability(std::string_view name) const {
    return std::find(capabilities_.begin(), capabilities_.end(), Upper(name)) !=
           capabilities_.end();
}

// Feeds lines and literals to an ImapReplyReader until one reply is complete, then parses it. When
// it returns false the error is already recorded and the connection closed, so callers must not
// report it a second time.
bool ImapSession::ReadReply(ImapReply& out, size_t maxBytes) {
    ImapReplyReader reader(maxBytes);
    conn_.StartReply();
    for (;;) {
        std::string_view line;
        // The room left in the reply limits the line while it is being read, before the reader
        // sees it.
        if (!conn_.ReadLine(line, reader.LineRoom())) {
            FailFromConnection();
            return false;
        }
        ImapReplyReader::Step step = reader.TakeLine(line);
        if (step == ImapReplyReader::Step::NeedLiteral) {
            if (!conn_.ReadExact(reader.LiteralBuffer(), reader.LiteralSize())) {
                FailFromConnection();
                return false;
            }
            // After a literal the same reply goes on with another line, so the loop normally runs
            // again here.
            step = reader.LiteralDone();
        }
        if (step == ImapReplyReader::Step::Failed) {
            FailProtocol(reader.Error(), reader.Kept());
            return false;
        }
        if (step == ImapReplyReader::Step::Done) {
            break;
        }
    }
    std::string error;
    // The lines stay with the reader (only literals move): what it kept is
    // asked for only when the parse failed.
    if (!reader.Parse(out, error)) {
        FailProtocol(error, reader.Kept());
        return false;
    }
    return true;
}

void ImapSession::TakeCapabilities(std::string_view words) {
    // A new list replaces the old one whole, so that a capability the server no longer announces
    // after TLS or login is gone too.
    capabilities_.clear();
    while (!words.empty()) {
        size_t space = words.find(' ');
        std::string_view word = words.substr(0, space);
        // Empty words come from doubled spaces. The limit of 200 bounds what a server can make the
        // session keep; further words are dropped.
        if (!word.empty() && capabilities_.size() < 200) {
            capabilities_.push_back(Upper(word));
        }
        words = space == std::string_view::npos ? std::string_view() : words.substr(space + 1);
    }
}

// Run() and Idle() pass replies through here, so the count and the capabilities stay current
// whichever command was running.
void ImapSession::TakeState(const ImapReply& reply) {
    if (reply.name == "EXISTS" && reply.hasNumber) {
        exists_ = reply.number;
    } else if (reply.name == "CAPABILITY") {
        std::string words;
        for (const ImapValue& v : reply.values) {
            if (v.kind == ImapValue::Kind::Atom) {
                words += v.text + ' ';
            }
        }
        TakeCapabilities(words);
    } else if (reply.name == "BYE") {
        byeSeen_ = true;
    }
    // Status replies can carry the list in their code, as in "OK [CAPABILITY IMAP4rev1 IDLE]
    // done". The prefix with its space is 11 characters, hence substr(11).
    if (reply.IsStatus() && Upper(reply.code).starts_with("CAPABILITY ")) {
        TakeCapabilities(std::string_view(reply.code).substr(11));
    }
}

// Sends one command and handles replies until its tagged one; true means that was OK. A tagged NO
// or BAD sets kNetBadReply but leaves the session connected, which is how callers can tell a
// refusal from a broken conversation. Untagged replies go to `each`, and `more` answers a
// continuation request.
bool ImapSession::Run(const std::string& command, ImapReply& done, const Untagged& each,
                      size_t replyBytes, size_t maxUntagged,
                      const std::function<bool(const ImapReply&, std::string&)>& more,
                      const std::string& shown) {
    if (!connected_) {
        Fail(kNetClosed);
        return false;
    }
    // A line break in a command would end it early and start another one of
    // the sender's choosing.
    if (HasLineBreakOrNul(command)) {
        lastResponse_ = OwnText(kLinePop3LineBreakInArgument);
        Fail(kImapBadArgument);
        return false;
    }
    const std::string tag = "M" + std::to_string(++tagCounter_);
    // `shown` replaces the command in the trace, so that login commands don't write the password
    // or token there.
    Trace(tag + " " + (shown.empty() ? command : shown));
    if (!conn_.Send(tag + " " + command + "\r\n")) {
        FailFromConnection();
        return false;
    }
    size_t untagged = 0;
    for (;;) {
        ImapReply reply;
        if (!ReadReply(reply, replyBytes)) {
            return false;
        }
        if (reply.kind == ImapReply::Kind::Tagged) {
            if (reply.tag != tag) {
                // Only one command is ever in flight: any other tag is not
                // an answer of ours.
                FailProtocol("reply for another command", reply.tag + " " + reply.name);
                return false;
            }
            // Done for the tagged reply too, because a login's OK may bring the new capability
            // list.
            TakeState(reply);
            if (reply.name != "OK") {
                lastResponse_ = reply.name + " " + reply.text;
                error_ = kNetBadReply;
            }
            done = std::move(reply);
            return done.name == "OK";
        }
        if (reply.kind == ImapReply::Kind::Continuation) {
            std::string next;
            if (!more || !more(reply, next)) {
                // "*" cancels a login exchange; the tagged NO follows.
                next = "*";
            }
            if (!conn_.Send(next + "\r\n")) {
                FailFromConnection();
                return false;
            }
            continue;
        }
        // Bounds a server that keeps sending untagged replies without ever finishing the command.
        if (++untagged > maxUntagged) {
            FailProtocol("too many untagged replies", reply.name);
            return false;
        }
        if (each && !each(reply)) {
            // The callback may have failed the session itself, as LoadListing() does when the
            // headers grow too large. Its error must then not be overwritten with this general
            // one.
            if (connected_) {
                FailProtocol("unexpected reply", reply.name);
            }
            return false;
        }
        // Comes after `each` because NoteChange() compares an EXISTS with the old exists_, which
        // this call overwrites.
        TakeState(reply);
    }
}

// The answer comes as an untagged CAPABILITY reply, which TakeState() stores during Run(); the
// tagged reply itself is not needed.
bool ImapSession::Capability() {
    ImapReply done;
    return Run("CAPABILITY", done);
}

// Goes from open connection to selected folder in a fixed order: greeting, capabilities, STARTTLS
// if asked for, login, SELECT. Returns 1 with the folder selected, or 0 with the connection
// closed.
int ImapSession::Connect(const std::string& host, const std::string& user,
                         const std::string& password, int port) {
    error_ = 0;
    lastResponse_.clear();
    // Checked before anything is sent. Login() depends on it, since it ignores the result of
    // QuoteImapString().
    if (HasLineBreakOrNul(user) || HasLineBreakOrNul(password) ||
        HasLineBreakOrNul(options_.folder)) {
        lastResponse_ = OwnText(kLinePop3LineBreakInLogin);
        return Fail(kImapBadArgument);
    }
    Trace("Attempting to connect to IMAP server: " + host);
    TransportOptions t;
    t.timeoutMs = options_.timeoutMs;
    t.verifyCertificate = options_.verifyCertificate;
    t.pinnedSha256 = options_.pinnedSha256;
    t.abortFlag = options_.abortFlag;
    // A whole reply may take three timeouts: 30000 ms gives 90000 ms. The LL makes the product 64
    // bits wide, so a large timeout can't overflow int.
    t.replyDeadlineMs = 3LL * options_.timeoutMs;
    t.lowSpeedBytesPerSecond = 1024;
    // Modes other than Implicit open in plain text. Upgrade switches to TLS further down; without
    // it the IsTls() check ends the attempt before login.
    TlsMode first = options_.security == TlsMode::Implicit ? TlsMode::Implicit : TlsMode::None;
    if (!conn_.Open(host, port, first, t)) {
        return FailFromConnection();
    }
    connected_ = true;
    // Logs out where that is still possible and keeps the reason for giving up, which the commands
    // in Quit() could otherwise replace.
    auto give_up = [&] {
        int code = error_;
        std::string response = lastResponse_;
        Quit();
        error_ = code;
        lastResponse_ = response;
        return 0;
    };
    ImapReply greeting;
    if (!ReadReply(greeting, kImapLineBytes)) {
        return give_up();
    }
    if (greeting.kind != ImapReply::Kind::Untagged ||
        (greeting.name != "OK" && greeting.name != "PREAUTH")) {
        lastResponse_ = greeting.name + " " + greeting.text;
        error_ = kNetBadReply;
        return give_up();
    }
    // A greeting's capabilities are taken only under TLS from the first
    // byte: before STARTTLS anybody on the way may have written them.
    if (conn_.IsTls() && Upper(greeting.code).starts_with("CAPABILITY ")) {
        TakeCapabilities(std::string_view(greeting.code).substr(11));
    } else if (!Capability()) {
        return give_up();
    }
    if (options_.security == TlsMode::Upgrade) {
        // STARTTLS is valid only before authentication, so a PREAUTH greeting rules the upgrade
        // out.
        if (greeting.name == "PREAUTH" || !HasCapability("STARTTLS")) {
            lastResponse_.clear();
            error_ = kImapNoStartTls;
            return give_up();
        }
        ImapReply done;
        if (!Run("STARTTLS", done)) {
            // A refused STARTTLS is reported as missing TLS support rather than as a bad reply.
            // Other errors, such as a lost connection, keep their code.
            if (error_ == kNetBadReply) {
                error_ = kImapNoStartTls;
            }
            return give_up();
        }
        if (!conn_.StartTls()) {
            // No give_up() here: FailFromConnection() has already closed the connection, so there
            // is nobody to log out from.
            FailFromConnection();
            return 0;
        }
        // The list read before the handshake came in plain text and could have been altered on the
        // way, so it is asked for again under TLS.
        if (!Capability()) {
            return give_up();
        }
    }
    // Holds for every security mode: neither the password nor a folder command goes out on a plain
    // connection.
    if (!conn_.IsTls()) {
        lastResponse_.clear();
        error_ = kImapNotOverTls;
        return give_up();
    }
    // After PREAUTH the server already counts the session as authenticated and login commands are
    // no longer valid.
    if (greeting.name != "PREAUTH" && !Login(user, password)) {
        return give_up();
    }
    if (!Select()) {
        return give_up();
    }
    Trace("Logged in, folder selected");
    return 1;
}

// Prefers AUTHENTICATE PLAIN and falls back to LOGIN unless the server forbids it. True also means
// that the capabilities are those announced after login.
bool ImapSession::Login(const std::string& user, const std::string& password) {
    ImapReply done;
    bool ok = false;
    if (HasCapability("AUTH=PLAIN")) {
        // SASL PLAIN wants identity NUL user NUL password, here with an empty identity. User "a"
        // with password "b" becomes "AGEAYg==".
        std::string token = Base64(std::string(1, '\0') + user + std::string(1, '\0') + password);
        // With SASL-IR the token may travel on the command line, which saves a round trip;
        // otherwise it must wait for the server's continuation.
        if (HasCapability("SASL-IR")) {
            ok = Run("AUTHENTICATE PLAIN " + token, done, {}, kImapLineBytes, kImapUntaggedSlack,
                     {}, "AUTHENTICATE PLAIN");
        } else {
            bool sent = false;
            ok = Run("AUTHENTICATE PLAIN", done, {}, kImapLineBytes, kImapUntaggedSlack,
                     [&](const ImapReply&, std::string& next) {
                         // The token answers one continuation only. A server asking again gets
                         // false here, and Run() then sends the cancelling "*".
                         if (sent) {
                             return false;
                         }
                         sent = true;
                         next = token;
                         return true;
                     });
        }
    } else if (!HasCapability("LOGINDISABLED")) {
        std::string quotedUser;
        std::string quotedPassword;
        QuoteImapString(user, quotedUser);
        QuoteImapString(password, quotedPassword);
        ok = Run("LOGIN " + quotedUser + " " + quotedPassword, done, {}, kImapLineBytes,
                 kImapUntaggedSlack, {}, "LOGIN " + quotedUser + " ********");
    } else {
        lastResponse_.clear();
        Fail(kImapNoLoginMethod);
        return false;
    }
    if (!ok) {
        // A tagged NO becomes the login error, while timeouts and lost connections keep their own
        // codes.
        if (error_ == kNetBadReply) {
            error_ = kImapLoginRejected;
        }
        return false;
    }
    // Servers announce more once the user is known.
    if (!Upper(done.code).starts_with("CAPABILITY ")) {
        // Reached when the tagged OK carried no list; one that did was already stored by
        // TakeState().
        return Capability();
    }
    return true;
}

// Opens the configured folder and learns its UIDVALIDITY. The message count arrives as an untagged
// EXISTS, which TakeState() puts in exists_ for LoadListing().
bool ImapSession::Select() {
    std::string wire;
    std::string quoted;
    // INBOX is the one name a server matches without regard to case.
    std::string name = Upper(options_.folder) == "INBOX" ? "INBOX" : options_.folder;
    if (name.empty() || !EncodeImapFolderName(name, wire)) {
        lastResponse_ = options_.folder;
        Fail(kImapSelectFailed);
        return false;
    }
    QuoteImapString(wire, quoted);
    ImapReply done;
    // Zero stands for "not announced". ParseImapNumber() accepts positive numbers only, so a real
    // value can't be mistaken for it.
    uidValidity_ = 0;
    bool ok = Run("SELECT " + quoted, done, [&](ImapReply& reply) {
        if (reply.name == "OK" && Upper(reply.code).starts_with("UIDVALIDITY ")) {
            uint32_t v = 0;
            // "UIDVALIDITY " is 12 characters, so the code "UIDVALIDITY 42" leaves "42" to parse.
            if (ParseImapNumber(std::string_view(reply.code).substr(12), v)) {
                uidValidity_ = v;
            }
        }
        return true;
    });
    if (!ok) {
        if (error_ == kNetBadReply) {
            error_ = kImapSelectFailed;
        }
        return false;
    }
    if (uidValidity_ == 0) {
        // Without it no message can be named across sessions.
        lastResponse_ = "SELECT without UIDVALIDITY";
        Fail(kNetBadReply);
        return false;
    }
    return true;
}

// Rebuilds entries_ from one FETCH over the whole folder. This renumbers the messages and
// invalidates Entry pointers handed out by Find(). listed_ is set only at the end, so a failed
// attempt is repeated by the next List().
bool ImapSession::LoadListing() {
    entries_.clear();
    listed_ = false;
    // An empty folder needs no command; the listing is then empty but valid.
    if (exists_ > 0) {
        size_t total = 0;
        // An EXISTS of 12 allows 1012 replies, while one of four billion still allows just 251000.
        const size_t replies =
            std::min<size_t>(exists_, kImapListingMaxReplies) + kImapUntaggedSlack;
        ImapReply done;
        // PEEK keeps the server from setting \Seen on everything listed. One reply may hold a
        // header block plus a line's worth of other data, 1048576 + 65536 bytes.
        bool ok = Run(
            "UID FETCH 1:* (UID FLAGS RFC822.SIZE BODY.PEEK[HEADER])", done,
            [&](ImapReply& reply) {
                if (reply.name != "FETCH" || reply.values.size() != 1) {
                    return true;
                }
                ImapValue& data = reply.values[0];
                const ImapValue* uid = FetchItem(data, "UID");
                const ImapValue* size = FetchItem(data, "RFC822.SIZE");
                ImapValue* headers = FetchItem(data, "BODY[HEADER]");
                Entry e;
                // A FETCH without these is a flag update of another command.
                if (uid == nullptr || size == nullptr || headers == nullptr ||
                    !ParseImapNumber(uid->text, e.uid)) {
                    return true;
                }
                uint32_t bytes = 0;
                // ParseImapNumber() refuses zero, so an empty message's "0" is let through
                // separately and leaves bytes at 0. Any other unreadable size skips the entry.
                if (size->text != "0" && !ParseImapNumber(size->text, bytes)) {
                    return true;
                }
                const ImapValue* flags = FetchItem(data, "FLAGS");
                if (HasFlag(flags, "\\Deleted")) {
                    // Flagged for removal, by us earlier or by another client.
                    return true;
                }
                // Counted before the text is moved out below, which would leave nothing to
                // measure.
                total += headers->text.size();
                if (total > kImapListingBytes) {
                    FailProtocol("header blocks too large", "");
                    return false;
                }
                e.size = bytes;
                e.seen = HasFlag(flags, "\\Seen");
                e.headers = std::move(headers->text);
                entries_.push_back(std::move(e));
                return true;
            },
            kImapHeaderBytes + kImapLineBytes, replies);
        if (!ok) {
            return false;
        }
    }
    // Ordering by UID makes the numbering independent of the order of the replies. It also brings
    // duplicates together for unique(), and being stable it lets the first reply for a UID win.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return a.uid < b.uid; });
    entries_.erase(std::unique(entries_.begin(), entries_.end(),
                               [](const Entry& a, const Entry& b) { return a.uid == b.uid; }),
                   entries_.end());
    listed_ = true;
    return true;
}

// Reloads the listing on each call, unlike List(), so earlier message numbers no longer hold.
// After Dele(2) in a folder of three, the last message stays number 3 until Stat() lists it as 2.
int ImapSession::Stat(int& count, uint64_t& size) {
    if (!connected_) {
        return Fail(kNetClosed);
    }
    if (!LoadListing()) {
        return 0;
    }
    count = static_cast<int>(entries_.size());
    size = 0;
    for (const Entry& e : entries_) {
        size += e.size;
    }
    return 1;
}

// Loads the listing on first use and afterwards keeps it, so that message numbers stay put between
// calls.
int ImapSession::List() {
    if (!connected_) {
        return Fail(kNetClosed);
    }
    return listed_ || LoadListing() ? 1 : 0;
}

// UIDs come with the listing, so there is nothing more to ask for.
int ImapSession::Uidl() {
    return List();
}

// Deleted entries keep their place in entries_ but can't be found, so the numbers after them don't
// shift. The pointer lasts until the next LoadListing().
const ImapSession::Entry* ImapSession::Find(int n) const {
    if (n < 1 || static_cast<size_t>(n) > entries_.size() || entries_[n - 1].deleted) {
        return nullptr;
    }
    return &entries_[n - 1];
}

// Common start of the per-message methods. Returns 1 with `entry` set, 0 for a failed session or
// listing, or kNoSuchMessage for a number out of range or deleted.
int ImapSession::Prepare(int n, const Entry*& entry) {
    if (!connected_) {
        return Fail(kNetClosed);
    }
    if (!List()) {
        return 0;
    }
    entry = Find(n);
    if (entry == nullptr) {
        lastResponse_.clear();
        error_ = kImapNoSuchMessage;
        return kNoSuchMessage;
    }
    return 1;
}

// A UID names the same message only while the folder's UIDVALIDITY is unchanged, so both go into
// the name: 42 and 7 give "42.7". This doesn't load the listing; before List() or Stat() the
// result is empty.
std::string ImapSession::UidOf(int n) const {
    const Entry* e = Find(n);
    return e != nullptr ? std::to_string(uidValidity_) + "." + std::to_string(e->uid)
                        : std::string();
}

// Zero means no such message, as listed UIDs are all positive.
uint32_t ImapSession::ServerUid(int n) const {
    const Entry* e = Find(n);
    return e != nullptr ? e->uid : 0;
}

bool ImapSession::Seen(int n) const {
    const Entry* e = Find(n);
    return e != nullptr && e->seen;
}

int ImapSession::Size(int n, uint32_t& size) {
    const Entry* e = nullptr;
    int r = Prepare(n, e);
    if (r == 1) {
        size = e->size;
    }
    return r;
}

// Answers from the headers kept by the listing, so once that is loaded no command is sent.
int ImapSession::Top(int n, std::string& headers) {
    const Entry* e = nullptr;
    int r = Prepare(n, e);
    if (r == 1) {
        headers = e->headers;
    }
    return r;
}

// The range is cut to what exists: 0 to 5 in a folder of three visits 1 to 3. A false from `each`
// stops early and still counts as success. `each` must not call Stat(), which would replace the
// entries being walked.
int ImapSession::TopRange(int first, int last,
                          const std::function<bool(int n, const std::string& headers)>& each) {
    if (!connected_) {
        return Fail(kNetClosed);
    }
    if (!List()) {
        return 0;
    }
    for (int n = std::max(first, 1); n <= last && static_cast<size_t>(n) <= entries_.size(); ++n) {
        if (!entries_[n - 1].deleted && !each(n, entries_[n - 1].headers)) {
            break;
        }
    }
    return 1;
}

// Fetches a whole message without marking it read. `message` is to be used only when the result is
// 1.
int ImapSession::Retr(int n, std::string& message) {
    const Entry* e = nullptr;
    int r = Prepare(n, e);
    if (r != 1) {
        return r;
    }
    const uint32_t uid = e->uid;
    bool found = false;
    ImapReply done;
    bool ok = Run(
        "UID FETCH " + std::to_string(uid) + " (UID BODY.PEEK[])", done,
        [&](ImapReply& reply) {
            if (reply.name != "FETCH" || reply.values.size() != 1) {
                return true;
            }
            const ImapValue* u = FetchItem(reply.values[0], "UID");
            ImapValue* body = FetchItem(reply.values[0], "BODY[]");
            uint32_t got = 0;
            // Another message's FETCH (a flag change) is not this answer.
            if (u == nullptr || body == nullptr || !ParseImapNumber(u->text, got) || got != uid) {
                return true;
            }
            message = std::move(body->text);
            found = true;
            return true;
        },
        options_.maxMessageBytes + kImapLineBytes, kImapUntaggedSlack);
    if (!ok) {
        return 0;
    }
    // A server answers OK without data when the UID is gone, for instance after another client
    // expunged it.
    if (!found) {
        lastResponse_ = done.name + " " + done.text;
        error_ = kImapNoSuchMessage;
        return 0;
    }
    // Without a 0x80 byte no NUL can have been replaced, which spares most messages a second
    // download.
    if (message.find('\x80') != std::string::npos && HasCapability("BINARY")) {
        TakeExactBytes(uid, message);
    }
    if (options_.progress) {
        options_.progress(100);
    }
    return 1;
}

// Replaces `message` only when every check passes; on any other outcome it is left as it was.
void ImapSession::TakeExactBytes(uint32_t uid, std::string& message) {
    // A literal of IMAP4rev1 may hold no NUL, so servers put 0x80 in their
    // place. A BINARY fetch carries NULs, but also decodes a transfer
    // encoding and rewrites the header that names it: its bytes are taken
    // only where they differ from the plain fetch in NULs alone.
    std::string exact;
    ImapReply done;
    bool ok = Run(
        "UID FETCH " + std::to_string(uid) + " (UID BINARY.PEEK[])", done,
        [&](ImapReply& reply) {
            if (reply.name != "FETCH" || reply.values.size() != 1) {
                return true;
            }
            const ImapValue* u = FetchItem(reply.values[0], "UID");
            ImapValue* body = FetchItem(reply.values[0], "BINARY[]");
            uint32_t got = 0;
            if (u != nullptr && body != nullptr && ParseImapNumber(u->text, got) && got == uid) {
                exact = std::move(body->text);
            }
            return true;
        },
        options_.maxMessageBytes + kImapLineBytes, kImapUntaggedSlack);
    if (!ok) {
        // A refusal leaves the session usable and the plain bytes stand.
        if (connected_) {
            error_ = 0;
            lastResponse_.clear();
        }
        return;
    }
    // Replacing NULs goes byte for byte, so a different length means the server decoded something.
    if (exact.size() != message.size()) {
        return;
    }
    for (size_t i = 0; i < exact.size(); ++i) {
        // Plain 41 80 42 against exact 41 00 42 passes; any other difference, even in one byte,
        // keeps the plain text.
        if (exact[i] != message[i] && !(exact[i] == '\0' && message[i] == '\x80')) {
            return;
        }
    }
    message = std::move(exact);
}

// Sets the \Deleted flag on the server and remembers the UID for Quit(). Unlike Size() or Top(),
// it reports an unknown number as plain 0.
int ImapSession::Dele(int n) {
    const Entry* e = nullptr;
    int r = Prepare(n, e);
    if (r != 1) {
        return r == kNoSuchMessage ? 0 : r;
    }
    ImapReply done;
    // SILENT asks the server not to send the new flags back; the entry is updated here instead.
    if (!Run("UID STORE " + std::to_string(e->uid) + " +FLAGS.SILENT (\\Deleted)", done)) {
        return 0;
    }
    toExpunge_.push_back(e->uid);
    // The entry is marked, not erased, so the numbers of later messages remain valid.
    entries_[n - 1].deleted = true;
    return 1;
}

int ImapSession::SetSeen(int n, bool seen) {
    const Entry* e = nullptr;
    int r = Prepare(n, e);
    if (r != 1) {
        return r == kNoSuchMessage ? 0 : r;
    }
    ImapReply done;
    if (!Run("UID STORE " + std::to_string(e->uid) + (seen ? " +" : " -") + "FLAGS.SILENT (\\Seen)",
             done)) {
        return 0;
    }
    // Changed only after the server's OK, so Seen() doesn't report a flag that was refused.
    entries_[n - 1].seen = seen;
    return 1;
}

// Sets `changed` but never clears it; callers start it as false. With exists_ at 12, "* 12 EXISTS"
// is no news and "* 13 EXISTS" is.
void ImapSession::NoteChange(const ImapReply& reply, bool& changed) const {
    // Before TakeState: an EXISTS is news when the count moved.
    if ((reply.name == "EXISTS" && reply.hasNumber && reply.number != exists_) ||
        reply.name == "EXPUNGE") {
        changed = true;
    }
}

// Reports changes but leaves the listing alone; Stat() is what brings entries_ up to date.
int ImapSession::Noop(bool& changed) {
    ImapReply done;
    bool ok = Run("NOOP", done, [&](ImapReply& reply) {
        NoteChange(reply, changed);
        return true;
    });
    return ok ? 1 : 0;
}

// Waits for folder news until something changes, keepWaiting() says stop or maxMs has passed. It
// can't use Run(), because DONE must be sent between the continuation and the tagged reply.
// Returns 1 when the session is in step again, whether or not `changed` was set.
int ImapSession::Idle(int maxMs, const std::function<bool()>& keepWaiting, bool& changed) {
    if (!connected_) {
        return Fail(kNetClosed);
    }
    const std::string tag = "M" + std::to_string(++tagCounter_);
    Trace(tag + " IDLE");
    if (!conn_.Send(tag + " IDLE\r\n")) {
        return FailFromConnection();
    }
    // The next reply; an untagged one is taken for the folder's state. Each
    // is handed back at once: a server's "still here" is no reason to wait
    // for another reply that may be minutes away.
    size_t untagged = 0;
    auto next = [&](ImapReply& reply) {
        if (!ReadReply(reply, kImapLineBytes)) {
            return false;
        }
        if (reply.kind == ImapReply::Kind::Tagged && reply.tag != tag) {
            FailProtocol("reply for another command", reply.tag + " " + reply.name);
            return false;
        }
        if (reply.kind != ImapReply::Kind::Untagged) {
            return true;
        }
        if (++untagged > kImapUntaggedSlack) {
            FailProtocol("too many untagged replies", reply.name);
            return false;
        }
        // Must precede TakeState(), which overwrites the count that an EXISTS is compared with.
        NoteChange(reply, changed);
        TakeState(reply);
        // Outside LOGOUT a BYE means the server is ending the session, so nothing further may be
        // sent on it.
        if (reply.name == "BYE") {
            lastResponse_ = "BYE " + reply.text;
            conn_.Close();
            connected_ = false;
            Fail(kNetClosed);
            return false;
        }
        return true;
    };
    ImapReply reply;
    // Untagged replies may come before the "+", so they are taken in and skipped until the
    // server's real answer.
    do {
        if (!next(reply)) {
            return 0;
        }
    } while (reply.kind == ImapReply::Kind::Untagged);
    if (reply.kind == ImapReply::Kind::Tagged) {
        // Refused (or over before it began): the session is in step.
        lastResponse_ = reply.name + " " + reply.text;
        return reply.name == "OK" ? 1 : Fail(kNetBadReply);
    }
    bool ended = false;
    if (reply.kind == ImapReply::Kind::Continuation) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
        // A change noted before the "+" already ends the wait here, and DONE follows at once.
        while (!changed && keepWaiting() && std::chrono::steady_clock::now() < until) {
            // Waits in slices of 250 ms so that keepWaiting() and the time limit are looked at
            // even when the server is silent.
            int ready = conn_.WaitReadable(250);
            if (ready < 0) {
                return FailFromConnection();
            }
            if (ready == 0) {
                continue;
            }
            ImapReply news;
            if (!next(news)) {
                return 0;
            }
            if (news.kind == ImapReply::Kind::Tagged) {
                // The server ended the IDLE itself.
                ended = true;
                // Becomes the final reply checked below; DONE must not be sent any more, as the
                // command is over.
                reply = std::move(news);
                break;
            }
        }
    }
    if (!ended) {
        Trace("DONE");
        if (!conn_.Send("DONE\r\n")) {
            return FailFromConnection();
        }
        // News can still arrive between DONE and the tagged reply, and next() notes it in
        // `changed`.
        do {
            if (!next(reply)) {
                return 0;
            }
        } while (reply.kind != ImapReply::Kind::Tagged);
    }
    if (reply.name != "OK") {
        lastResponse_ = reply.name + " " + reply.text;
        return Fail(kNetBadReply);
    }
    return 1;
}

// Removes what Dele() flagged, logs out and closes. Returns 1 only if the session was connected
// and every command sent succeeded. The local state is reset either way, so calling it again is
// harmless and returns 0.
int ImapSession::Quit() {
    int result = 0;
    if (connected_) {
        int saved = error_;
        std::string savedResponse = lastResponse_;
        bool ok = true;
        ImapReply done;
        // Only the messages this session flagged; without UIDPLUS they stay
        // flagged (and out of the listing) until a client expunges them.
        if (!toExpunge_.empty() && HasCapability("UIDPLUS")) {
            ok = Run("UID EXPUNGE " + UidSet(toExpunge_), done);
        }
        if (connected_) {
            // Run() stands before "&& ok" so that LOGOUT is sent even after a refused expunge.
            ok = Run("LOGOUT", done) && ok;
        }
        result = ok ? 1 : 0;
        // An error from before Quit() explains more than a failed goodbye, so it is put back.
        if (result == 0 && saved != 0) {
            error_ = saved;
            lastResponse_ = savedResponse;
        }
    }
    connected_ = false;
    listed_ = false;
    toExpunge_.clear();
    conn_.Close();
    return result;
}

} // namespace mornbell::mail
