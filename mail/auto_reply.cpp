/*
 * Decides whether a message may get an automatic reply and builds that reply from the message's
 * own header fields. ReplyRefusal runs the guards on a record and returns the first reason found,
 * BuildAutoReply makes the address, subject, body and threading fields, and both take the
 * destination from the same lookup, so the address that was checked is the one written to.
 * MessageIdLogKey and SenderReplyLog supply what a caller needs to avoid answering a message or a
 * sender twice. Apart from the sender log, which reads and appends a file under one mutex, the
 * functions keep no state.
 */
#include "mail/auto_reply.h"

#include "mail/mime_header.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace mornbell::mail {
namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string Trimmed(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) {
        ++b;
    }
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) {
        --e;
    }
    return std::string(text.substr(b, e - b));
}

// Needed beside FieldValue, which returns an empty string both for a missing field and for an
// empty one.
bool HasField(const std::vector<HeaderField>& fields, std::string_view name) {
    for (const HeaderField& f : fields) {
        if (EqualsNoCase(f.name, name)) {
            return true;
        }
    }
    return false;
}

std::string FieldValue(const std::vector<HeaderField>& fields, std::string_view name) {
    for (const HeaderField& f : fields) {
        if (EqualsNoCase(f.name, name)) {
            return UnfoldValue(f.rawValue);
        }
    }
    return {};
}

bool StartsNoCase(std::string_view text, std::string_view start) {
    return text.size() >= start.size() && EqualsNoCase(text.substr(0, start.size()), start);
}

// The log key of a parsed header block (see MessageIdLogKey).
std::string LogKeyOf(const std::vector<HeaderField>& fields) {
    // Works on the raw value and drops just the line ends, so a blank before the id stays in the
    // key: " <Ab@X>" gives "message-id: <ab@x>\r\n". The first Message-ID field decides; when it
    // is blank, a later one is not looked at.
    for (const HeaderField& f : fields) {
        if (!EqualsNoCase(f.name, "message-id")) {
            continue;
        }
        std::string value;
        for (char c : f.rawValue) {
            if (c != '\r' && c != '\n') {
                value += c;
            }
        }
        while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) {
            value.pop_back();
        }
        if (Trimmed(value).empty()) {
            return {};
        }
        return "message-id:" + Lower(value) + "\r\n";
    }
    return {};
}

std::string ReplyAddressOf(const MessageRecord& r, const std::vector<HeaderField>& fields) {
    std::string returnPath = ExtractAddress(FieldValue(fields, "return-path"));
    if (returnPath.find('@') != std::string::npos) {
        return returnPath;
    }
    return ExtractAddress(r.m_strSender);
}

// The first word of a field value, before any parameter or comment.
std::string Keyword(const std::string& value) {
    size_t end = value.find_first_of(";( \t");
    return Lower(Trimmed(value.substr(0, end)));
}

bool DaemonSender(const std::string& address) {
    // Compares the whole part before "@", so "postmaster@x" matches and "postmaster2@x" does not.
    std::string local = Lower(address.substr(0, address.find('@')));
    static const char* const kNames[] = {"mailer-daemon", "postmaster", "no-reply",    "noreply",
                                         "no_reply",      "donotreply", "do-not-reply"};
    return std::any_of(std::begin(kNames), std::end(kNames),
                       [&](const char* n) { return local == n; });
}

// The message ids of a Message-ID, In-Reply-To or References value.
std::vector<std::string> MessageIds(const std::string& value) {
    std::vector<std::string> ids;
    size_t at = 0;
    // Ids are returned with their brackets. One with a blank inside or nothing between the
    // brackets is dropped, and an unclosed "<" ends the search.
    while ((at = value.find('<', at)) != std::string::npos) {
        size_t end = value.find('>', at);
        if (end == std::string::npos) {
            break;
        }
        std::string id = value.substr(at, end + 1 - at);
        if (id.find_first_of(" \t\r\n") == std::string::npos && id.size() > 2) {
            ids.push_back(id);
        }
        at = end + 1;
    }
    return ids;
}

// Longest References field written, so that a long thread cannot make a
// header line longer than SMTP carries.
constexpr size_t kReferencesLimit = 900;

} // namespace

std::string ExtractAddress(std::string_view text) {
    std::string s(text);
    size_t lt = s.find('<');
    if (lt != std::string::npos) {
        size_t gt = s.find('>', lt + 1);
        if (gt != std::string::npos) {
            s = s.substr(lt + 1, gt - lt - 1);
        }
    }
    size_t blank = s.find(' ');
    if (blank != std::string::npos) {
        std::string before = s.substr(0, blank);
        std::string after = s.substr(blank + 1);
        if (before.find('@') != std::string::npos) {
            s = before;
        } else if (after.find('@') != std::string::npos) {
            s = after;
        }
    }
    if (s.find('@') != std::string::npos) {
        // A bracket left by a sender text without its pair is no part of
        // the address.
        s = Trimmed(s);
        size_t b = s.find_first_not_of('<');
        size_t e = s.find_last_not_of('>');
        return b == std::string::npos ? std::string() : s.substr(b, e + 1 - b);
    }
    // No "@" was found, so a caller has to look for one before it uses the result as an address.
    return std::string(text);
}

bool OnIgnoreList(std::string_view list, std::string_view address) {
    std::string addr = Lower(Trimmed(address));
    if (addr.empty()) {
        return false;
    }
    size_t at = addr.rfind('@');
    std::string domain = at == std::string::npos ? std::string() : addr.substr(at);
    std::string entry;
    auto matches = [&] {
        return !entry.empty() && (entry == addr || (entry[0] == '@' && entry == domain));
    };
    for (char c : list) {
        if (c == ';' || c == ',' || std::isspace(static_cast<unsigned char>(c))) {
            if (matches()) {
                return true;
            }
            entry.clear();
        } else {
            entry += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return matches();
}

std::string MessageIdLogKey(std::string_view headers) {
    return LogKeyOf(ParseHeaderFields(headers));
}

std::string BlankControls(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        unsigned char u = static_cast<unsigned char>(c);
        // Each control byte becomes one blank, so a line end in a subject cannot start another
        // header line. Bytes from 0x80 up stay, which keeps UTF-8 text whole.
        if (u < 0x20 || u == 0x7f) {
            c = ' ';
        }
    }
    return out;
}

std::string ReplyAddress(const MessageRecord& r) {
    return ReplyAddressOf(r, ParseHeaderFields(r.m_strHeaders));
}

std::string ReplyRefusal(const MessageRecord& r, ReplyKind kind, const ResponderRules& rules) {
    std::vector<HeaderField> fields = ParseHeaderFields(r.m_strHeaders);
    if (LogKeyOf(fields).empty()) {
        return "no Message-ID";
    }
    // The field has to be present: without HasField a message that lacks it would compare "" with
    // "no" and be refused.
    if (HasField(fields, "auto-submitted") &&
        Keyword(FieldValue(fields, "auto-submitted")) != "no") {
        return "Auto-Submitted";
    }
    std::string precedence = Keyword(FieldValue(fields, "precedence"));
    if (precedence == "bulk" || precedence == "list" || precedence == "junk") {
        return "Precedence: " + precedence;
    }
    for (const HeaderField& f : fields) {
        if (StartsNoCase(f.name, "list-")) {
            return "mailing list";
        }
    }
    // "<>" marks a bounce, and an answer to one could set off a mail loop. Tested before the
    // address, because ReplyAddressOf would fall back to the sender.
    if (HasField(fields, "return-path") &&
        Trimmed(FieldValue(fields, "return-path")).find_first_not_of("<> ") == std::string::npos) {
        return "empty Return-Path";
    }
    std::string sender = ExtractAddress(r.m_strSender);
    std::string to = ReplyAddressOf(r, fields);
    if (to.find('@') == std::string::npos) {
        return "no address";
    }
    // Sender and destination are both tested here and below, since a Return-Path may name another
    // address than the sender.
    if (DaemonSender(sender) || DaemonSender(to)) {
        return "daemon or no-reply sender";
    }
    for (const std::string& own : rules.ownAddresses) {
        std::string mine = Lower(Trimmed(own));
        if (!mine.empty() && (mine == Lower(sender) || mine == Lower(to))) {
            return "own address";
        }
    }
    if (kind == ReplyKind::Auto &&
        (OnIgnoreList(rules.ignoreList, sender) || OnIgnoreList(rules.ignoreList, to))) {
        return "ignore list";
    }
    return {};
}

AutoReply BuildAutoReply(const MessageRecord& r, ReplyKind kind, const std::string& text) {
    AutoReply reply;
    reply.to = ReplyAddress(r);
    reply.subject = "RE:" + BlankControls(r.m_strSubject);
    reply.body = kind == ReplyKind::Auto ? "\r\n" + text : "\r\n" + text + "\r\n";
    std::vector<HeaderField> fields = ParseHeaderFields(r.m_strHeaders);
    std::vector<std::string> own = MessageIds(FieldValue(fields, "message-id"));
    if (!own.empty()) {
        reply.extraHeaders.push_back("In-Reply-To: " + own.front());
        std::vector<std::string> refs = MessageIds(FieldValue(fields, "references"));
        if (refs.empty()) {
            refs = MessageIds(FieldValue(fields, "in-reply-to"));
        }
        refs.push_back(own.front());
        std::string joined;
        // Joined from the newest id backwards, so the limit cuts off the oldest ones while the
        // order stays oldest first. With three ids of 400 characters the length grows to 400 and
        // 801; the third would need 1202, over 900, and is left out.
        for (auto it = refs.rbegin(); it != refs.rend(); ++it) {
            if (joined.size() + it->size() + 1 > kReferencesLimit) {
                break;
            }
            joined = joined.empty() ? *it : *it + " " + joined;
        }
        reply.extraHeaders.push_back("References: " + joined);
    }
    // ReplyRefusal turns down messages with this value, which keeps two such responders from
    // answering each other.
    reply.extraHeaders.push_back("Auto-Submitted: auto-replied");
    return reply;
}

bool SenderReplyLog::RepliedWithin(const std::string& address, int days, std::time_t now) {
    if (days <= 0) {
        return false;
    }
    // Static because a caller may make a log object for a single call, as AutomaticMail::Queue
    // does; a mutex in the object would not then keep two threads apart. It covers reading and
    // appending, so that two messages from one sender cannot both pass.
    static std::mutex mutex; // guards every sender log
    std::lock_guard guard(mutex);
    std::string who = Lower(Trimmed(address));
    std::map<std::string, long long> last;
    {
        std::ifstream in(path_, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            long long when = 0;
            std::string name;
            // Lines that do not start with a number and a word are skipped; >> also leaves out the
            // "\r" of the line end.
            if (fields >> when >> name) {
                last[name] = std::max(last[name], when);
            }
        }
    }
    auto it = last.find(who);
    // With days = 2 the limit is 172800 seconds: a reply 172799 seconds ago holds this one back,
    // one 172800 seconds ago does not.
    if (it != last.end() && now - it->second < static_cast<long long>(days) * 86400) {
        return true;
    }
    // Written before the reply is sent, so the call itself uses up the sender's turn; call it
    // after the other checks have passed.
    std::ofstream out(path_, std::ios::binary | std::ios::app);
    out << static_cast<long long>(now) << ' ' << who << "\r\n";
    return false;
}

} // namespace mornbell::mail
