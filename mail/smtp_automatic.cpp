/*
 * Sends one message after letting the user confirm it, and reports the outcome.
 * SendAutomaticMessage runs in a fixed order: question, SendOnce, then the success or the error
 * box. Each box is a UiPrompt built by its own function and goes through ui.ask; a setting that
 * suppresses it skips the box, not the sending.
 */
#include "mail/smtp_automatic.h"

#include "common/confirmation.h"
#include "common/language_table.h"
#include "mail/mail_settings.h"
#include "mail/smtp_sender.h"

#include <chrono>
#include <thread>

namespace mornbell::mail {
namespace {

bool Suppressed(const char* valueName) {
    ConfirmSetup setup;
    setup.valueName = valueName;
    return ConfirmationSuppressed(setup);
}

// The confirmation box of a prompt: remembered check box, 60-second
// countdown to the first button.
ConfirmSetup Confirmation(const UiPrompt& p, const char* valueName, int checkLine, int buttons,
                          int countdown = 60) {
    // Takes caption, text and icon from the prompt, so the caller has to set these first.
    ConfirmSetup c;
    c.valueName = valueName;
    c.title = p.caption;
    c.message = p.text;
    c.iconKind = p.iconKind;
    c.buttonSet = buttons;
    c.checkText = Lang(checkLine);
    c.countdownSeconds = countdown;
    // For the question the first button is the one that sends, so an unattended box lets the
    // message go after 60 seconds.
    c.countdownPressesFirst = true;
    return c;
}

// The box heights by the length of the text.
int EnlargeSteps(const std::string& text, int longest) {
    // Counted in bytes: 399 give 13 steps, 400 give 19, and from 700 on it is `longest`, 29 for
    // the question and 26 for the success box.
    return text.size() < 400 ? 13 : text.size() < 700 ? 19 : longest;
}

std::string ToLine(const std::string& to) {
    return Lang(990) + " " + to;
}

} // namespace

bool SendOnce(const std::string& to, const std::string& body, const std::string& from,
              const SmtpServer& server, const std::string& subject, std::string& errorOut,
              int failurePauseMs, const std::vector<std::string>& extraHeaders) {
    SmtpSender sender;
    sender.ExtraHeaders = extraHeaders;
    if (sender.SendPlain(from, to, subject, body, server, nullptr)) {
        return true;
    }
    errorOut = sender.ErrorText;
    // Blocks the calling thread, so SendAutomaticMessage shows its error box only after the pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(failurePauseMs));
    return false;
}

UiPrompt AutomaticAskPrompt(const std::string& to, const std::string& body, bool forwarding) {
    UiPrompt p;
    p.caption = Lang(403);
    p.iconKind = kIconQuestion;
    // The recipient is named only in the auto-response text; a forwarding shows just the body
    // after Lang(583).
    p.text = forwarding ? Lang(583) + body : Lang(587) + "\r\n" + ToLine(to) + "\r\n\r\n" + body;
    p.buttons = {Lang(195), Lang(196)};
    // Shutting down: nothing more is sent.
    p.cancelAnswer = 2;
    p.confirm = Confirmation(p, forwarding ? kCancelForwardingConfirm : kCancelAutoResponseConfirm,
                             429, kButtonsYesNo);
    p.confirm->enlargeSteps = EnlargeSteps(p.text, 29);
    return p;
}

UiPrompt AutomaticSuccessPrompt(const std::string& to, const std::string& body, bool forwarding) {
    UiPrompt p;
    p.caption = Lang(404);
    p.iconKind = kIconInformation;
    p.text = forwarding ? Lang(584) + body : Lang(588) + "\r\n" + ToLine(to) + "\r\n\r\n" + body;
    p.buttons = {Lang(50)};
    p.cancelAnswer = 1;
    p.confirm = Confirmation(p, forwarding ? kForwardingSentConfirm : kAutoResponseSentConfirm, 427,
                             kButtonsOk);
    p.confirm->enlargeSteps = EnlargeSteps(p.text, 26);
    return p;
}

UiPrompt AutomaticErrorPrompt(const std::string& to, const std::string& from,
                              const std::string& server, const std::string& error) {
    UiPrompt p;
    p.caption = Lang(45);
    p.iconKind = kIconError;
    p.text = Lang(1213) + "\n\n" + ToLine(to) + "\n" + Lang(108) + " " + from + "\n" + Lang(126) +
             " " + server + "\n\n" + Lang(440) + error;
    p.buttons = {Lang(50)};
    p.cancelAnswer = 1;
    // Its check box stops every later error box of automatic sending.
    p.confirm = Confirmation(p, kHideSendErrorsValue, 428, kButtonsOk, 30);
    p.confirm->enlargeSteps = 20;
    return p;
}

bool SendAutomaticMessage(UiBridge& ui, const std::string& to, const std::string& body,
                          const std::string& from, const SmtpServer& server,
                          const std::string& subject, bool forwarding, int failurePauseMs,
                          const std::vector<std::string>& extraHeaders) {
    // A suppressed question counts as a yes; otherwise only the answer 1 sends, so the 2 given at
    // shutdown does not.
    if (!Suppressed(forwarding ? kCancelForwardingConfirm : kCancelAutoResponseConfirm) &&
        ui.ask(AutomaticAskPrompt(to, body, forwarding)) != 1) {
        // The same false as for a failed send; the caller cannot tell the two apart from the
        // result.
        return false;
    }
    std::string error;
    if (SendOnce(to, body, from, server, subject, error, failurePauseMs, extraHeaders)) {
        if (!Suppressed(forwarding ? kForwardingSentConfirm : kAutoResponseSentConfirm)) {
            // The answer is not used, as the message has gone out already.
            ui.ask(AutomaticSuccessPrompt(to, body, forwarding));
        }
        return true;
    }
    if (!Suppressed(kHideSendErrorsValue)) {
        ui.ask(AutomaticErrorPrompt(to, from, server.host, error));
    }
    return false;
}

} // namespace mornbell::mail
