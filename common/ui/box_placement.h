#pragma once

class QWidget;

namespace mornbell {

// A box whose owner is hidden (the main window in the tray) or absent would
// open at the screen's corner: it is centred on the owner's screen instead,
// or on the screen under the pointer.
void CentreBox(QWidget& box);

} // namespace mornbell
