#pragma once

#include <QString>

class QMenu;

namespace mornbell {

// The bold, coloured header row of the tray menus, which cannot be chosen.
void AddTrayMenuTitle(QMenu& menu, const QString& title);

} // namespace mornbell
