/*
 * Draws one balloon, a rounded box with a tail pointing at its anchor, and decides when it goes
 * away. The constructor measures the content, ShowAt then lays the window out, shows it and starts
 * the timers, and the painting and hit tests work from that layout. Timeouts and watched desktop
 * input go through RequestClose, which may put the close off; the close button, a followed link
 * and Withdraw go straight to CloseNow. Both paths end in Finish, after a fade unless that is
 * switched off.
 */
#include "notify/ui/balloon_window.h"

#include "platform/open_web_address.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include <algorithm>

namespace mornbell::notify {
namespace {

// The body text wraps at this width; the title does not wrap, so a long one can make the balloon
// wider.
constexpr int kMaxBodyWidth = 420;
constexpr int kFadeMs = 200;
constexpr int kWatchMs = 30;
constexpr int kHoverTolerance = 3;
constexpr int kHeaderGap = 6;

// The constructor deals with the application icon and "no icon" itself; other unlisted values get
// the information icon.
QStyle::StandardPixmap StandardIcon(int icon) {
    switch (icon) {
    case kBalloonIconError:
        return QStyle::SP_MessageBoxCritical;
    case kBalloonIconQuestion:
        return QStyle::SP_MessageBoxQuestion;
    case kBalloonIconWarning:
        return QStyle::SP_MessageBoxWarning;
    default:
        return QStyle::SP_MessageBoxInformation;
    }
}

// Shared by Measure and paintEvent: with different flags the text would wrap differently from what
// was measured.
constexpr int TextFlags() {
    return Qt::TextWordWrap | Qt::TextExpandTabs;
}

} // namespace

// Leaves the window hidden but already sized. The window flags and WA_ShowWithoutActivating
// together keep a balloon from taking the focus from the program the user is typing in.
CBalloonWindow::CBalloonWindow(const BalloonRequest& request, QWidget* owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      request_(request), options_(request.options) {
    setObjectName("CBalloonWindow");
    setWindowTitle(QString::fromStdString(request.title.empty() ? "Mornbell" : request.title));
    if (options_ & kBalloonTopmost) {
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
    }
    setAttribute(Qt::WA_ShowWithoutActivating);
    if (options_ & kBalloonDeleteThis) {
        setAttribute(Qt::WA_DeleteOnClose);
    }
    // Without a compositor, opacity does not show and a translucent window
    // would be black: the shape is a window mask then, and nothing fades.
    if (platform::DesktopHasCompositor()) {
        setAttribute(Qt::WA_TranslucentBackground);
    } else {
        options_ |= kBalloonNoFadeIn | kBalloonNoFadeOut;
    }
    // Drop shadows (0x2000 switches them off) are the compositor's business.
    setMouseTracking(true);

    bodyFont_ = QApplication::font();
    titleFont_ = bodyFont_;
    titleFont_.setBold(true);
    background_ = QApplication::palette().color(QPalette::ToolTipBase);
    textColour_ = QApplication::palette().color(QPalette::ToolTipText);
    iconSize_ = std::max(16, style()->pixelMetric(QStyle::PM_SmallIconSize));
    buttonSize_ = std::max(16, style()->pixelMetric(QStyle::PM_TitleBarButtonIconSize));
    if (request_.icon == kBalloonIconApplication) {
        icon_ = QApplication::windowIcon().pixmap(iconSize_);
    } else if (request_.icon != kBalloonIconNone) {
        icon_ = style()->standardIcon(StandardIcon(request_.icon)).pixmap(iconSize_);
    }
    // Needs the fonts, the icon and both sizes set above.
    Measure();

    duration_ = new QTimer(this);
    duration_->setSingleShot(true);
    connect(duration_, &QTimer::timeout, this, [this] {
        // The delayed close has been armed; the timer ends it.
        options_ &= ~kBalloonDelayClose;
        RequestClose();
    });
    watch_ = new QTimer(this);
    connect(watch_, &QTimer::timeout, this, &CBalloonWindow::WatchInput);
}

// The header is icon, title and close button in a row, as high as its highest part. With a 16
// pixel icon, a title 100 wide and a 16 pixel button it is 16 + 6 + 100 + 6 + 16 = 144 wide. The 8
// added to the height is the gap between header and body, which paintEvent repeats.
void CBalloonWindow::Measure() {
    QFontMetrics tf(titleFont_);
    QFontMetrics bf(bodyFont_);
    QString title = QString::fromStdString(request_.title);
    int w = 0;
    int h = 0;
    if (!icon_.isNull()) {
        w += iconSize_ + kHeaderGap;
        h = iconSize_;
    }
    if (!title.isEmpty()) {
        w += tf.horizontalAdvance(title);
        h = std::max(h, tf.height());
    }
    if (options_ & kBalloonShowCloseButton) {
        w += kHeaderGap + buttonSize_;
        h = std::max(h, buttonSize_);
    }
    header_ = QSize(w, h);
    QRect text = bf.boundingRect(QRect(0, 0, kMaxBodyWidth, 100000), TextFlags(),
                                 QString::fromStdString(request_.text));
    body_ = text.size();
    BalloonPoint size = BalloonWindowSize(std::max(header_.width(), body_.width()),
                                          header_.height() + body_.height() + 8);
    resize(size.x, size.y);
}

// For one showing per window: closing_ is not set back after a close, so a window shown again
// would ignore later close requests.
void CBalloonWindow::ShowAt(BalloonPoint anchor) {
    QScreen* screen = QGuiApplication::screenAt(QPoint(anchor.x, anchor.y));
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    // The available area leaves out panels and docks, so the balloon is laid out clear of them.
    QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    layout_ = LayoutBalloon(width(), height(), anchor,
                            {work.left(), work.top(), work.right() + 1, work.bottom() + 1});
    const BalloonRect& r = layout_.window;
    setGeometry(r.left, r.top, r.Width(), r.Height());
    // Without translucency the corners and the space around the tail must be cut away by a mask.
    // Shape() reads layout_, so this has to follow the layout.
    if (!testAttribute(Qt::WA_TranslucentBackground)) {
        QRegion region(Shape().toFillPolygon().toPolygon());
        if (mask() != region) {
            setMask(region);
        }
    }
    // The input at the moment of showing is the baseline: a button already held down now does not
    // count as a press later.
    platform::ReadDesktopInput(start_);
    last_ = start_;
    if (!(options_ & kBalloonNoFadeIn)) {
        // Set before show(), or the balloon would flash at full opacity before fading in.
        setWindowOpacity(0.0);
    }
    show();
    raise();
    if (!(options_ & kBalloonNoFadeIn)) {
        fade_ = new QPropertyAnimation(this, "windowOpacity", this);
        fade_->setDuration(kFadeMs);
        fade_->setStartValue(0.0);
        fade_->setEndValue(1.0);
        fade_->start(QAbstractAnimation::DeleteWhenStopped);
    }
    // With a delayed close the time starts to run at the first close request, not now. A duration
    // of 0 starts no timer.
    if (!(options_ & kBalloonDelayClose) && request_.durationMs > 0) {
        // QTimer takes an int: 3000000000 ms would turn negative, so it is capped at 2147483647.
        duration_->start(static_cast<int>(std::min<uint32_t>(request_.durationMs, 0x7fffffff)));
    }
    if (options_ & (kBalloonCloseConditions | kBalloonCloseOnKey)) {
        watch_->start(kWatchMs);
    }
}

// Polls the desktop's state because clicks and keys meant for other windows never arrive here as
// events. Differences from the previous poll become balloon events, and the options decide which
// of them close it.
void CBalloonWindow::WatchInput() {
    platform::DesktopInputState now;
    if (!platform::ReadDesktopInput(now)) {
        // last_ stays as it was, so a change during a failed read is still noticed at the next
        // good one.
        return;
    }
    // At most five are filled per poll: one for each of three buttons, one for the pointer and one
    // for a key.
    BalloonEvent events[8];
    int n = 0;
    auto edge = [&](bool before, bool after, BalloonEvent down, BalloonEvent up) {
        if (!before && after) {
            events[n++] = down;
        } else if (before && !after) {
            events[n++] = up;
        }
    };
    edge(last_.left, now.left, BalloonEvent::LeftDown, BalloonEvent::LeftUp);
    edge(last_.middle, now.middle, BalloonEvent::MiddleDown, BalloonEvent::MiddleUp);
    edge(last_.right, now.right, BalloonEvent::RightDown, BalloonEvent::RightUp);
    // Measured from where the pointer was at showing, not from the last poll, so slow movement
    // adds up: twenty polls of 1 pixel each count as 20.
    if (MovedBeyondTolerance({start_.x, start_.y}, {now.x, now.y}, kHoverTolerance)) {
        events[n++] = BalloonEvent::MouseMovedAway;
    }
    if (platform::NewKeyDown(last_, now)) {
        events[n++] = BalloonEvent::Key;
    }
    // Updated before the loop, which can return early; otherwise the same edge would be seen
    // again.
    last_ = now;
    for (int i = 0; i < n; ++i) {
        if (EventClosesBalloon(options_, events[i])) {
            RequestClose();
            return;
        }
    }
}

// When the close is to wait, this only starts the timer with the request's duration. The timeout
// clears kBalloonDelayClose and calls here again.
void CBalloonWindow::RequestClose() {
    if (closing_) {
        return;
    }
    if (RequestBalloonClose(options_) == BalloonCloseStep::ArmTimer) {
        if (request_.durationMs > 0) {
            duration_->start(static_cast<int>(std::min<uint32_t>(request_.durationMs, 0x7fffffff)));
        }
        return;
    }
    CloseNow();
}

void CBalloonWindow::Withdraw() {
    CloseNow();
}

// closing_ lets the first call through alone, so a second click during the fade cannot start
// another. Stopping both timers keeps them from asking again meanwhile.
void CBalloonWindow::CloseNow() {
    if (closing_) {
        return;
    }
    closing_ = true;
    watch_->stop();
    duration_->stop();
    if (options_ & kBalloonNoFadeOut) {
        Finish();
        return;
    }
    auto* out = new QPropertyAnimation(this, "windowOpacity", this);
    out->setDuration(kFadeMs);
    // Starts from the present opacity, so a close in the middle of the fade-in does not first jump
    // to full.
    out->setStartValue(windowOpacity());
    out->setEndValue(0.0);
    connect(out, &QPropertyAnimation::finished, this, &CBalloonWindow::Finish);
    out->start(QAbstractAnimation::DeleteWhenStopped);
}

void CBalloonWindow::Finish() {
    hide();
    // close() is what triggers WA_DeleteOnClose for balloons with kBalloonDeleteThis; hiding alone
    // would leave the object alive.
    close();
}

// In window coordinates, used for both the mask and the painting. Uniting body and tail into one
// path removes the seam between them, which the outline would otherwise draw as a line.
QPainterPath CBalloonWindow::Shape() const {
    const BalloonRect& b = layout_.body;
    QPainterPath body;
    body.addRoundedRect(QRectF(b.left, b.top, b.Width(), b.Height()), kBalloonCorner / 2.0,
                        kBalloonCorner / 2.0);
    QPainterPath tail;
    tail.moveTo(layout_.tailBaseStart.x, layout_.tailBaseStart.y);
    tail.lineTo(layout_.tailTip.x, layout_.tailTip.y);
    tail.lineTo(layout_.tailBaseEnd.x, layout_.tailBaseEnd.y);
    tail.closeSubpath();
    return body.united(tail).simplified();
}

// Without a button the rectangle is null and contains no point, so the mouse handlers need no
// check of their own. With content ending at 200 and a 16 pixel button, it covers 184 to 199.
QRect CBalloonWindow::CloseButtonRect() const {
    if (!(options_ & kBalloonShowCloseButton)) {
        return {};
    }
    const BalloonRect& c = layout_.content;
    return QRect(c.right - buttonSize_, c.top, buttonSize_, buttonSize_);
}

void CBalloonWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape = Shape();
    p.fillPath(shape, background_);
    if (options_ & kBalloonShadedFrame) {
        // Stays within a colour's range: a channel of 0 gives 170, and 255 gives 170 + 85 = 255.
        QColor shade(170 + background_.red() / 3, 170 + background_.green() / 3,
                     170 + background_.blue() / 3);
        p.save();
        // A stroke lies half on each side of the path; the clip keeps the inner half, so the 6
        // pixel pen leaves a 3 pixel band inside the edge.
        p.setClipPath(shape);
        p.strokePath(shape, QPen(shade, 6));
        p.restore();
    }
    QColor outline = textColour_;
    outline.setAlpha(150);
    p.strokePath(shape, QPen(outline, 1));

    const BalloonRect& c = layout_.content;
    int x = c.left;
    if (!icon_.isNull()) {
        // Centres the icon in the header: with a header 22 high and a 16 pixel icon it starts 3
        // pixels down.
        p.drawPixmap(x, c.top + (header_.height() - iconSize_) / 2, icon_);
        x += iconSize_ + kHeaderGap;
    }
    p.setPen(textColour_);
    if (!request_.title.empty()) {
        p.setFont(titleFont_);
        p.drawText(QRect(x, c.top, c.right - x, header_.height()),
                   Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   QString::fromStdString(request_.title));
    }
    QRect button = CloseButtonRect();
    if (!button.isNull()) {
        QColor face = buttonDown_ ? background_.darker(130)
                                  : (buttonHot_ ? background_.lighter(115) : background_);
        p.setPen(QPen(outline, 1));
        p.setBrush(face);
        // The 1 pixel outline extends past the rectangle on the right and bottom, so it is drawn
        // one pixel smaller to stay inside the button.
        p.drawRoundedRect(button.adjusted(0, 0, -1, -1), 3, 3);
        p.setPen(QPen(textColour_, 1.6));
        QRect cross = button.adjusted(4, 4, -5, -5);
        p.drawLine(cross.topLeft(), cross.bottomRight());
        p.drawLine(cross.topRight(), cross.bottomLeft());
    }
    p.setPen(textColour_);
    p.setFont(bodyFont_);
    // The same gap of 8 as in Measure; the two must change together or the text no longer fits.
    int bodyTop = c.top + header_.height() + 8;
    p.drawText(QRect(c.left, bodyTop, c.right - c.left, c.bottom - bodyTop), TextFlags(),
               QString::fromStdString(request_.text));
}

void CBalloonWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton &&
        CloseButtonRect().contains(event->position().toPoint())) {
        // A press only marks the button; the release decides, so sliding off before letting go
        // does not close by the button.
        buttonDown_ = true;
        update();
    }
}

void CBalloonWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    QPoint at = event->position().toPoint();
    bool wasDown = buttonDown_;
    buttonDown_ = false;
    update();
    if (wasDown && CloseButtonRect().contains(at)) {
        CloseNow();
    } else if (!request_.link.empty() && rect().contains(at)) {
        // A click anywhere on a balloon with a link follows it, then closes without the delay of
        // kBalloonDelayClose.
        platform::OpenWebAddress(request_.link);
        CloseNow();
    }
}

// Arrives without a pressed button thanks to the mouse tracking set in the constructor. Repaints
// only when the hover state changes, not at each move.
void CBalloonWindow::mouseMoveEvent(QMouseEvent* event) {
    bool hot = CloseButtonRect().contains(event->position().toPoint());
    if (hot != buttonHot_) {
        buttonHot_ = hot;
        update();
    }
}

// No move event follows once the pointer is outside, so the highlight must be cleared here.
void CBalloonWindow::leaveEvent(QEvent*) {
    if (buttonHot_) {
        buttonHot_ = false;
        update();
    }
}

} // namespace mornbell::notify
