#pragma once

#include "common/ui_bridge.h"
#include "mail/message_record.h"

#include <string>

namespace mornbell::mail {

// A language line with its "\n" escapes turned into line breaks.
std::string UnescapedLine(int line);

// The boxes the check thread shows, as confirmation boxes: each check box
// is bound to its value in the settings root.

// "Delete it from the server ?" for a Delete filter hit; ticking the box
// stops the question and answers Yes from then on.
UiPrompt SpamDeletionPrompt(const MessageRecord& record);

// "Error deleting message from server!" with the message's sender, date and
// subject; a plain box with OK.
UiPrompt SpamDeletionFailedPrompt(const MessageRecord& record);
// A copy could not be stored in the local folders (the store's own text).
UiPrompt LocalStoreFailedPrompt(const std::string& error);

// "You have new mail on account:"; closes itself after `autoCloseSeconds`
// when that is set. Ticking the box stops the box.
UiPrompt NewMailPrompt(const std::string& address, bool autoClose, int autoCloseSeconds);

// The error report of a background check. Bound to the hide-errors value
// only while the main window is hidden; otherwise it is always shown.
UiPrompt CheckErrorPrompt(const std::string& text, bool mainWindowVisible);
// The report of a rejected server certificate: OK (1) or trust this one
// certificate for the account (2). Always shown, since it asks a question.
UiPrompt CertificateErrorPrompt(const std::string& text);

} // namespace mornbell::mail
