/*
 * Assembles server lines into one checked reply and reads the offered extensions out of an EHLO
 * reply. Feed takes lines while the state is NeedMore and moves to Done on the last line or to
 * Failed through Fail; both states hold until Reset.
 */
#include "mail/smtp_reply.h"
#include "common/own_lines.h"

#include <cctype>

namespace mornbell::mail {
namespace {

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // toupper must not get the negative value that a byte above 0x7F may have as a char.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

std::string SmtpReply::Text() const {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            text += "\r\n";
        }
        text += lines[i];
    }
    return text;
}

void SmtpReplyParser::Reset() {
    reply_ = SmtpReply();
    state_ = State::NeedMore;
    problem_.clear();
}

SmtpReplyParser::State SmtpReplyParser::Fail(std::string problem) {
    problem_ = std::move(problem);
    state_ = State::Failed;
    return state_;
}

SmtpReplyParser::State SmtpReplyParser::Feed(std::string_view line) {
    if (state_ != State::NeedMore) {
        return state_;
    }
    if (line.size() > kSmtpReplyLineMax) {
        return Fail(OwnText(kLineReplyLineTooLong));
    }
    if (reply_.lines.size() >= kSmtpReplyLinesMax) {
        return Fail(OwnText(kLineReplyTooManyLines));
    }
    // "250", "250 text" or "250-text"; anything else is not a reply.
    if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2]) ||
        (line.size() > 3 && line[3] != ' ' && line[3] != '-')) {
        // Kept even though it is refused, so that the reply's text can show the offending line.
        reply_.lines.emplace_back(line);
        return Fail(OwnText(kLineNotAReply));
    }
    int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    // The first line sets the code and the rest must repeat it: "250-" followed by "550" fails.
    if (!reply_.lines.empty() && code != reply_.code) {
        reply_.lines.emplace_back(line);
        return Fail(OwnText(kLineReplyCodesDiffer));
    }
    reply_.code = code;
    reply_.lines.emplace_back(line);
    if (line.size() > 3 && line[3] == '-') {
        return state_;
    }
    state_ = State::Done;
    return state_;
}

SmtpCapabilities SmtpCapabilities::FromEhlo(const SmtpReply& reply) {
    SmtpCapabilities caps;
    // The first line is the greeting of EHLO, not a capability.
    for (size_t i = 1; i < reply.lines.size(); ++i) {
        const std::string& line = reply.lines[i];
        // Nothing follows the code and separator; a bare "250" would also make substr(4) throw.
        if (line.size() <= 4) {
            continue;
        }
        std::string words = Upper(std::string_view(line).substr(4));
        if (words == "STARTTLS") {
            caps.startTls = true;
        } else if (words.rfind("AUTH", 0) == 0 &&
                   (words.size() == 4 || words[4] == ' ' || words[4] == '=')) {
            caps.auth = true;
            // Spaces around the list make each name a whole word: AUTH=LOGIN PLAIN becomes "
            // LOGIN PLAIN ", so both searches match.
            std::string list(" ");
            list.append(words, 4);
            list += ' ';
            for (char& c : list) {
                if (c == '=') {
                    c = ' ';
                }
            }
            // Or-ed, so a second AUTH line cannot undo what the first offered.
            caps.authPlain = caps.authPlain || list.find(" PLAIN ") != std::string::npos;
            caps.authLogin = caps.authLogin || list.find(" LOGIN ") != std::string::npos;
        }
    }
    return caps;
}

} // namespace mornbell::mail
