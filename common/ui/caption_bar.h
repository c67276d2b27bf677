#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

namespace mornbell {

// The gradient heading bar of the tabs and settings pages. Its colours are
// the desktop's unless _COLOR_USE_CUSTOM asks for the stored ones; they are
// read once, when the bar is made, so a bar keeps its colours for its life.
class CaptionBar : public QWidget {
    Q_OBJECT
public:
    explicit CaptionBar(const QString& text = {}, QWidget* parent = nullptr);

    void SetText(const QString& text);
    QString Text() const { return text_; }
    // A small picture before the text (the tree entry's icon on a page).
    void SetIcon(const QPixmap& icon);
    // For bars that run the other way.
    void SwapColours();

    QColor leftColour;
    QColor rightColour;
    QColor textColour;
    Qt::Alignment alignment = Qt::AlignLeft;
    int margin = 10;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QPixmap icon_;
};

// A stored colour word 0x00BBGGRR as a colour.
QColor ColourOfWord(unsigned long word);
unsigned long WordOfColour(const QColor& colour);

// The three colours a bar made now would use: the stored ones when
// _COLOR_USE_CUSTOM is a non-zero number, otherwise the desktop's.
struct CaptionColours {
    QColor left;
    QColor right;
    QColor text;
};
CaptionColours SystemCaptionColours();
CaptionColours CurrentCaptionColours();

} // namespace mornbell
