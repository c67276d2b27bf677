/*
 * Builds the descriptions of the message boxes a mail check can raise, filled from language lines,
 * message fields and the names of settings. Boxes with a remembered check box start as a
 * ConfirmSetup and go through FromSetup, which derives caption, text and buttons from it and
 * attaches the setup itself. The others fill the UiPrompt directly and carry no setup of their
 * own.
 */
#include "mail/mail_check_prompts.h"

#include "common/app_state.h"
#include "common/confirmation.h"
#include "common/language_table.h"
#include "common/own_lines.h"
#include "common/settings_key.h"
#include "mail/mail_settings.h"

namespace mornbell::mail {
namespace {

std::string L(int line) {
    return UnescapedLine(line);
}

} // namespace

std::string UnescapedLine(int line) {
    const std::string text = Lang(line);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // The bound test lets a lone backslash at the end of the line through as ordinary text.
        // The four characters `a\nb` come out as three, with `++i` skipping the 'n'.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

namespace {

UiPrompt FromSetup(const ConfirmSetup& c, int cancelAnswer) {
    UiPrompt p;
    p.caption = c.title;
    p.text = c.message;
    p.iconKind = c.iconKind;
    ButtonLines lines = ConfirmButtonLines(c.buttonSet);
    p.buttons = {Lang(lines.first)};
    // A second line number of 0 stands for a box with a single button.
    if (lines.second != 0) {
        p.buttons.push_back(Lang(lines.second));
    }
    p.cancelAnswer = cancelAnswer;
    p.confirm = c;
    return p;
}

} // namespace

UiPrompt SpamDeletionPrompt(const MessageRecord& r) {
    ConfirmSetup c;
    c.keyPath = kSettingsRoot;
    c.valueName = kConfirmDeletionsValue;
    c.inverted = true;
    c.title = g_productTitle.empty() ? "Mornbell" : g_productTitle;
    c.message = L(208) + " " + r.m_strSender + "\n" + L(109) + " " + r.m_strSubject + "\n" + L(209);
    c.iconKind = kIconQuestion;
    c.buttonSet = kButtonsYesNo;
    c.checkText = Lang(429);
    // Shutting down deletes nothing.
    return FromSetup(c, 2);
}

UiPrompt SpamDeletionFailedPrompt(const MessageRecord& r) {
    UiPrompt p;
    p.caption = Lang(45);
    p.text = L(435) + "\n\n" + L(108) + " " + r.m_strSender + "\n" + L(110) + " " + r.m_strDate +
             "\n" + L(109) + " " + r.m_strSubject;
    p.iconKind = 16;
    p.buttons = {Lang(50)};
    p.cancelAnswer = 1;
    return p;
}

UiPrompt LocalStoreFailedPrompt(const std::string& error) {
    UiPrompt p;
    p.caption = Lang(45);
    p.text = error;
    p.iconKind = 16;
    p.buttons = {Lang(50)};
    p.cancelAnswer = 1;
    return p;
}

UiPrompt NewMailPrompt(const std::string& address, bool autoClose, int autoCloseSeconds) {
    ConfirmSetup c;
    c.keyPath = kSettingsRoot;
    c.valueName = kNewMailBoxValue;
    c.inverted = true;
    c.title = L(211);
    c.message.append("\n").append(L(509)).append("\n").append(address);
    c.iconKind = kIconInformation;
    c.buttonSet = kButtonsOk;
    c.checkText = Lang(427);
    c.centred = true;
    // Both conditions are needed: with the option on but 0 seconds or fewer, the countdown fields
    // keep their defaults.
    if (autoClose && autoCloseSeconds > 0) {
        c.countdownSeconds = autoCloseSeconds;
        c.countdownPressesFirst = true;
    }
    return FromSetup(c, 1);
}

UiPrompt CheckErrorPrompt(const std::string& text, bool mainWindowVisible) {
    ConfirmSetup c;
    c.keyPath = kSettingsRoot;
    if (!mainWindowVisible) {
        c.valueName = kHideCheckErrorsValue;
    }
    c.title = Lang(45);
    c.message = text;
    c.iconKind = kIconError;
    c.buttonSet = kButtonsOk;
    c.checkText = Lang(427);
    c.enlargeSteps = 9;
    return FromSetup(c, 1);
}

UiPrompt CertificateErrorPrompt(const std::string& text) {
    UiPrompt p;
    p.caption = Lang(45);
    p.text = text;
    p.iconKind = kIconError;
    // The order fixes the answers. Swapping the two would turn answer 1, which is also the cancel
    // answer, into trusting the certificate.
    p.buttons = {Lang(50), OwnText(kLineTrustCertificate)};
    // Shutting down trusts nothing.
    p.cancelAnswer = 1;
    return p;
}

} // namespace mornbell::mail
