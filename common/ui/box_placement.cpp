/*
 * Picks a position for a box that the toolkit won't centre itself. The search goes from the
 * owner's screen to the one under the pointer to the primary one, and the box is then sized and
 * moved to the middle of the free area.
 */
#include "common/ui/box_placement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace mornbell {

void CentreBox(QWidget& box) {
    QWidget* owner = box.parentWidget();
    if (owner != nullptr && owner->isVisible() && !owner->isMinimized()) {
        return; // the toolkit centres it over its owner
    }
    QScreen* screen = owner != nullptr ? owner->screen() : nullptr;
    if (screen == nullptr) {
        screen = QGuiApplication::screenAt(QCursor::pos());
    }
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return;
    }
    // The size must be settled before the frame is measured, since half of that frame is
    // subtracted from the centre point.
    box.adjustSize();
    QRect area = screen->availableGeometry();
    QRect frame = box.frameGeometry();
    box.move(area.center() - QPoint(frame.width() / 2, frame.height() / 2));
}

} // namespace mornbell
