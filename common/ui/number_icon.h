#pragma once

#include <QColor>
#include <QPixmap>

namespace mornbell {

// 16 x 16 tray pictures with a number on them (no transparent pixels).

// The number in bold, antialiased sans-serif on a plain background; no text
// for numbers of 0 and below.
QPixmap MakeNumberIcon(const QColor& background, const QColor& text, int number);

// The base picture on the button-face colour with the number in bold serif
// without antialiasing; crossed adds two red diagonals.
QPixmap MakeDateIcon(const QPixmap& base, const QColor& text, int number, bool crossed);

} // namespace mornbell
