#pragma once

#include "common/ui_bridge.h"
#include "mail/smtp_account.h"

#include <string>
#include <vector>

namespace mornbell::mail {

// How long SendOnce waits after a failure before it returns.
inline constexpr int kSendOnceFailurePauseMs = 2000;

// One SendPlain attempt without status window and Cc; on failure copies
// ErrorText into `errorOut` and pauses `failurePauseMs` before returning.
bool SendOnce(const std::string& to, const std::string& body, const std::string& from,
              const SmtpServer& server, const std::string& subject, std::string& errorOut,
              int failurePauseMs = kSendOnceFailurePauseMs,
              const std::vector<std::string>& extraHeaders = {});

// An auto-response or a forwarded text: asks whether to send (unless the
// user said not to ask), sends once and reports success or the error, all
// through `ui`. `forwarding` picks the forwarding texts, else those of the
// auto-responder.
bool SendAutomaticMessage(UiBridge& ui, const std::string& to, const std::string& body,
                          const std::string& from, const SmtpServer& server,
                          const std::string& subject, bool forwarding,
                          int failurePauseMs = kSendOnceFailurePauseMs,
                          const std::vector<std::string>& extraHeaders = {});

// The three boxes, for the callers' tests.
UiPrompt AutomaticAskPrompt(const std::string& to, const std::string& body, bool forwarding);
UiPrompt AutomaticSuccessPrompt(const std::string& to, const std::string& body, bool forwarding);
UiPrompt AutomaticErrorPrompt(const std::string& to, const std::string& from,
                              const std::string& server, const std::string& error);

} // namespace mornbell::mail
