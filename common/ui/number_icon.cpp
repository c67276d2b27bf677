/*
 * Draws small square pictures with a number for the tray. Both makers fill the background, choose
 * a font and let DrawNumber centre the digits at the largest size that FittingFont finds.
 */
#include "common/ui/number_icon.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

namespace mornbell {
namespace {

constexpr int kSize = 16;

// The first pixel height from 40 down to 11 at which the text fits inside
// the square; 10 when none does.
QFont FittingFont(QFont font, const QString& text) {
    // Tries sizes from large to small, so the first that fits is the largest. Width and line
    // height must both stay below 16, at most 15 pixels; longer numbers therefore end up in
    // smaller type.
    for (int height = 40; height >= 11; --height) {
        font.setPixelSize(height);
        QFontMetrics fm(font);
        if (fm.horizontalAdvance(text) < kSize && fm.height() < kSize) {
            return font;
        }
    }
    font.setPixelSize(10);
    return font;
}

void DrawNumber(QPainter& p, QFont font, const QColor& colour, int number) {
    // Zero and negative numbers leave the picture without text.
    if (number <= 0) {
        return;
    }
    QString text = QString::number(number);
    p.setFont(FittingFont(font, text));
    p.setPen(colour);
    p.drawText(QRect(0, 0, kSize, kSize), Qt::AlignCenter | Qt::TextSingleLine, text);
}

} // namespace

QPixmap MakeNumberIcon(const QColor& background, const QColor& text, int number) {
    QPixmap pixmap(kSize, kSize);
    // A new pixmap has undefined contents, so it must be filled before drawing.
    pixmap.fill(background);
    QPainter p(&pixmap);
    QFont font("Arial");
    font.setStyleHint(QFont::SansSerif, QFont::PreferAntialias);
    font.setBold(true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    DrawNumber(p, font, text, number);
    return pixmap;
}

QPixmap MakeDateIcon(const QPixmap& base, const QColor& text, int number, bool crossed) {
    QPixmap pixmap(kSize, kSize);
    // The button colour shows through wherever the base picture is transparent, and alone when
    // there is no base.
    pixmap.fill(QApplication::palette().color(QPalette::Button));
    QPainter p(&pixmap);
    if (!base.isNull()) {
        // A base of another size is scaled to the square.
        p.drawPixmap(QRect(0, 0, kSize, kSize), base);
    }
    QFont font("Times New Roman");
    font.setStyleHint(QFont::Serif, QFont::NoAntialias);
    font.setBold(true);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    DrawNumber(p, font, text, number);
    // Drawn last, so the cross lies over the number.
    if (crossed) {
        p.setPen(QPen(Qt::red, 2));
        p.drawLine(0, 0, kSize, kSize);
        p.drawLine(0, kSize, kSize, 0);
    }
    return pixmap;
}

} // namespace mornbell
