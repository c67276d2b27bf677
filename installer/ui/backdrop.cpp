/*
 * Paints the whole window itself on each paint event, gradient first and title on top, with the
 * title's size following the widget's font.
 */
#include "installer/ui/backdrop.h"

#include <QLinearGradient>
#include <QPainter>

namespace mornbell::installer {

ProductBackdrop::ProductBackdrop(const QString& title, QWidget* parent)
    : QWidget(parent), title_(title) {
    setWindowTitle(title);
    setAutoFillBackground(false);
}

void ProductBackdrop::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(0x1c, 0x3f, 0x94));
    g.setColorAt(1, QColor(0x9e, 0xc5, 0xf0));
    p.fillRect(rect(), g);
    QFont f("Times New Roman");
    f.setPointSizeF(font().pointSizeF() * 3.5);
    f.setBold(true);
    p.setFont(f);
    QFontMetrics m(f);
    p.setPen(Qt::black);
    // Text is placed by its baseline, hence the ascent. The black copy lies 4 pixels right of and
    // 3 below the white one drawn over it, which makes the shadow.
    p.drawText(15, 10 + m.ascent(), title_);
    p.setPen(Qt::white);
    p.drawText(11, 7 + m.ascent(), title_);
}

} // namespace mornbell::installer
