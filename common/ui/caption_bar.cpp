/*
 * Paints a one-line heading over a horizontal two-colour gradient, with an optional icon beside
 * the text. The constructor takes its colours from settings words or the palette; painting and
 * size hints then work from the widget's own fields. The setters ask for a new layout where the
 * size can change, and for a repaint. Code that writes the public colour, alignment or margin
 * fields directly has to call update() itself.
 */
#include "common/ui/caption_bar.h"

#include "common/settings_key.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>

namespace mornbell {

// Red sits in the lowest byte: 0x000080FF gives red 255, green 128, blue 0. Bits above the low 24
// are ignored.
QColor ColourOfWord(unsigned long word) {
    return QColor(static_cast<int>(word & 0xFF), static_cast<int>((word >> 8) & 0xFF),
                  static_cast<int>((word >> 16) & 0xFF));
}

// The inverse of ColourOfWord; alpha is dropped, so a translucent colour comes back opaque.
unsigned long WordOfColour(const QColor& colour) {
    return static_cast<unsigned long>(colour.red()) |
           static_cast<unsigned long>(colour.green()) << 8 |
           static_cast<unsigned long>(colour.blue()) << 16;
}

CaptionColours SystemCaptionColours() {
    // The active title bar of the desktop is the palette's highlight.
    QPalette p = QApplication::palette();
    return {p.color(QPalette::Active, QPalette::Highlight), p.color(QPalette::Button),
            p.color(QPalette::Active, QPalette::HighlightedText)};
}

CaptionColours CurrentCaptionColours() {
    if (RootNumber("_COLOR_USE_CUSTOM") == 0) {
        return SystemCaptionColours();
    }
    return {ColourOfWord(static_cast<unsigned long>(RootNumber("_COLOR_LEFT"))),
            ColourOfWord(static_cast<unsigned long>(RootNumber("_COLOR_RIGHT"))),
            ColourOfWord(static_cast<unsigned long>(RootNumber("_COLOR_TEXT")))};
}

CaptionBar::CaptionBar(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setObjectName("CaptionBar");
    CaptionColours c = CurrentCaptionColours();
    leftColour = c.left;
    rightColour = c.right;
    textColour = c.text;
    // The text is painted by hand rather than held in a label, so a screen reader learns it
    // through the accessible name. SetText keeps the two in step.
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CaptionBar::SetText(const QString& text) {
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void CaptionBar::SetIcon(const QPixmap& icon) {
    icon_ = icon;
    updateGeometry();
    update();
}

void CaptionBar::SwapColours() {
    std::swap(leftColour, rightColour);
    update();
}

QSize CaptionBar::sizeHint() const {
    QFontMetrics m(font());
    // The taller of text and icon plus 8 pixels: a 15 pixel font with a 16 pixel icon gives 24.
    int height = std::max(m.height(), icon_.isNull() ? 0 : icon_.height()) + 8;
    int iconWidth = icon_.isNull() ? 0 : icon_.width() + 6;
    return {2 * margin + iconWidth + m.horizontalAdvance(text_), height};
}

QSize CaptionBar::minimumSizeHint() const {
    // The width may shrink to the two margins, clipping the text, but the height never drops below
    // the full hint.
    return {2 * margin, sizeHint().height()};
}

void CaptionBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QRect r = rect();
    // From the centre of the first column to the centre of the last, so
    // both edges show their colours exactly.
    QLinearGradient gradient(r.left() + 0.5, 0, r.right() + 0.5, 0);
    gradient.setColorAt(0, leftColour);
    gradient.setColorAt(1, rightColour);
    painter.fillRect(r, gradient);

    QRect inner = r.adjusted(margin, 0, -margin, 0);
    if (!icon_.isNull()) {
        int y = r.top() + (r.height() - icon_.height()) / 2;
        if (alignment & Qt::AlignRight) {
            // QRect::right() is the last column inside the rectangle, hence the + 1. In a 200
            // pixel bar with margin 10, inner ends at 189, a 16 pixel icon covers 174 to 189, and
            // the text then ends at 167, leaving a gap of 6.
            painter.drawPixmap(inner.right() - icon_.width() + 1, y, icon_);
            inner.setRight(inner.right() - icon_.width() - 6);
        } else {
            painter.drawPixmap(inner.left(), y, icon_);
            inner.setLeft(inner.left() + icon_.width() + 6);
        }
    }
    painter.setPen(textColour);
    painter.setFont(font());
    Qt::Alignment h = alignment & Qt::AlignHorizontal_Mask;
    // An alignment with only vertical flags leaves nothing here and falls back to left.
    if (h == 0) {
        h = Qt::AlignLeft;
    }
    // Centred text uses the whole bar, not the part left beside the icon, so an icon doesn't push
    // it off the middle.
    painter.drawText(h == Qt::AlignHCenter ? r : inner, h | Qt::AlignVCenter | Qt::TextSingleLine,
                     text_);
}

} // namespace mornbell
