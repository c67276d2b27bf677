#pragma once

#include "mail/mail_check.h"

namespace mornbell {

class CPropertyAPPLICATION;
class CTrayIcons;
class QtUiBridge;

// Starts the mail check thread of the main window: the window keeps it and
// waits for it at most 7000 ms at shutdown.
void StartMailCheckThread(CPropertyAPPLICATION* window, CTrayIcons* tray, QtUiBridge& bridge,
                          const std::string& dataFolder);

} // namespace mornbell
