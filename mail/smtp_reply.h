#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mornbell::mail {

// One complete server reply: every line of a multi-line reply ("250-...")
// up to and including its last line ("250 ...").
struct SmtpReply {
    int code = 0;
    std::vector<std::string> lines; // the lines as received, without CR LF

    // Every line joined with CR LF, as the server sent it.
    std::string Text() const;
    bool Positive() const { return code >= 200 && code < 300; }
};

// Bounds of one reply, so that a hostile server cannot make us hold more.
inline constexpr size_t kSmtpReplyLineMax = 4096;
inline constexpr size_t kSmtpReplyLinesMax = 200;

// Collects the lines of one reply. Feed it lines until Done() or Failed().
class SmtpReplyParser {
public:
    enum class State { NeedMore, Done, Failed };

    State Feed(std::string_view line);
    State Current() const { return state_; }
    const SmtpReply& Reply() const { return reply_; }
    // Why the reply was refused (English, for the error text).
    const std::string& Problem() const { return problem_; }
    void Reset();

private:
    State Fail(std::string problem);

    SmtpReply reply_;
    State state_ = State::NeedMore;
    std::string problem_;
};

// What an EHLO reply says the server offers. Keywords are compared without
// regard to case.
struct SmtpCapabilities {
    bool startTls = false;
    bool authPlain = false;
    bool authLogin = false;
    bool auth = false; // any AUTH line at all

    static SmtpCapabilities FromEhlo(const SmtpReply& reply);
};

} // namespace mornbell::mail
