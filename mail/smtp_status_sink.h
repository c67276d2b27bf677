#pragma once

#include <string>

namespace mornbell::mail {

// Where a send shows its progress: the caller's status window, or nothing
// for automatic sends. Called on the sending thread only.
class SmtpStatusSink {
public:
    virtual ~SmtpStatusSink() = default;
    virtual void ShowStatus(const std::string& text) = 0;
    // Lets the caller's window repaint during a long send on its thread.
    virtual void Pump() {}
};

} // namespace mornbell::mail
