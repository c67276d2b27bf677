#pragma once

class QWidget;

namespace mornbell {

// Until the configuration tab hosts the settings pages, a page asked for
// from the tray menu opens in a window of its own. Page 4 is the tray menu
// page; other numbers open nothing.
void OpenSetupPageWindow(int page, QWidget* parent);

} // namespace mornbell
