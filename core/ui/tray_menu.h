#pragma once

#include <QString>

class QMenu;

namespace mornbell {

class CTrayIcons;

// Support mailbox of the "found a bug" entry.
inline constexpr const char* kSupportMailbox = "support@kestrowan.example";

// The tray menu as it stands now: the fixed part, then the entries stored
// under TrayMenu. Built anew for every right click; deletes itself when it
// closes. A chosen command runs after the menu has closed.
QMenu* BuildTrayMenu(CTrayIcons& tray);

// Runs one command of the tray menu.
void RunTrayCommand(int command, CTrayIcons& tray);

// "mailto:" with the subject and body percent-encoded.
QString MailtoAddress(const QString& to, const QString& subject, const QString& body);

} // namespace mornbell
