/*
 * Shows a desktop character whose pictures come from strips of frames, with a separate bubble
 * window for its words. Perform queues requests; Next hands the front one to Start, which sets off
 * its effect and arms requestTimer_ with its length, and Finish then clears up and calls Next
 * again. Meanwhile frameTimer_ steps the frames through Tick and moveTimer_ slides the window.
 * Stepping, window mask and painting share animationIndex_ and frame_. Load must succeed before
 * requests are performed.
 */
#include "notify/ui/character_window.h"

#include "notify/agent_settings.h"

#include <QApplication>
#include <QDateTime>
#include <QFontMetrics>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace mornbell::notify {
namespace {

constexpr Qt::WindowFlags kFloating = Qt::Tool | Qt::FramelessWindowHint |
                                      Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                                      Qt::X11BypassWindowManagerHint;

// Changing the window flags hides a widget that is already shown, so both windows call this from
// their constructors, before any show().
void MakeFloating(QWidget* w) {
    w->setWindowFlags(kFloating);
    w->setAttribute(Qt::WA_ShowWithoutActivating);
    w->setAttribute(Qt::WA_X11DoNotAcceptFocus);
    w->setAttribute(Qt::WA_TranslucentBackground);
    w->setFocusPolicy(Qt::NoFocus);
}

// Every strip is decoded under this limit (megabytes), whatever its header said.
constexpr int kImageAllocationLimitMb = 64;

} // namespace

CCharacterWindow::CCharacterWindow(SpeakFunction speak)
    : frameTimer_(new QTimer(this)), requestTimer_(new QTimer(this)), moveTimer_(new QTimer(this)),
      bubble_(new CSpeechBubble), speak_(std::move(speak)) {
    MakeFloating(this);
    setObjectName("CCharacterWindow");
    requestTimer_->setSingleShot(true);
    connect(frameTimer_, &QTimer::timeout, this, &CCharacterWindow::Tick);
    connect(requestTimer_, &QTimer::timeout, this, &CCharacterWindow::Finish);
    moveTimer_->setInterval(30);
    connect(moveTimer_, &QTimer::timeout, this, [this] {
        // The position follows from the time gone, not from the number of ticks, so late ticks
        // don't lengthen a move. From x 100 to 500 in 1000 ms, 250 ms gone gives t = 0.25 and x
        // 200.
        qint64 gone = QDateTime::currentMSecsSinceEpoch() - moveStarted_;
        double t = moveMs_ <= 0 ? 1.0 : std::min(1.0, double(gone) / moveMs_);
        QPoint p = moveFrom_ + (moveTo_ - moveFrom_) * t;
        move(p);
        if (bubble_->isVisible()) {
            bubble_->ShowText(bubble_->Text(), bubble_->Thought(), MouthOnScreen());
        }
        if (t >= 1.0) {
            moveTimer_->stop();
        }
    });
}

CCharacterWindow::~CCharacterWindow() {
    // The bubble has no parent, so Qt doesn't delete it with this window as it does the timers.
    delete bubble_;
}

int CCharacterWindow::ReadingMs(const std::string& text) {
    // size() counts bytes, so non-ASCII text in UTF-8 gets more time per character. 41 bytes make
    // 2460 and are raised to 2500; 100 bytes give 6000.
    return std::max(2500, static_cast<int>(text.size()) * 60);
}

bool CCharacterWindow::Load(const CharacterFolder& folder, std::string& error) {
    description_ = CharacterDescription();
    if (!folder.Usable()) {
        error = folder.errors.empty() ? "it lacks its Show, Hide or Idle animation"
                                      : folder.errors.front();
        return false;
    }
    QImageReader::setAllocationLimit(kImageAllocationLimitMb);
    const bool sharp = QApplication::primaryScreen() != nullptr &&
                       QApplication::primaryScreen()->devicePixelRatio() >= 1.5;
    std::vector<Strip> strips;
    const CharacterDescription& d = folder.description;
    for (size_t i = 0; i < d.animations.size(); ++i) {
        const bool twice = sharp && !folder.doubleStrips[i].empty();
        const std::string& path = twice ? folder.doubleStrips[i] : folder.strips[i];
        QImageReader reader(QString::fromStdString(path), "png");
        QImage image = reader.read();
        const int f = twice ? 2 : 1;
        // The strip must have the exact size described, or the cuts below would miss the frames: 4
        // frames of 100 by 120 need 400 by 120, or 800 by 240 in double size.
        if (image.isNull() || image.width() != d.animations[i].frames * d.width * f ||
            image.height() != d.height * f) {
            error = d.animations[i].strip + ": " +
                    (image.isNull() ? reader.errorString().toStdString() : "size changed");
            return false;
        }
        Strip s;
        // This pointer holds only until a later emplace_back moves the elements; the loop further
        // down sets it anew.
        s.animation = &description_.animations.emplace_back(d.animations[i]);
        for (int k = 0; k < d.animations[i].frames; ++k) {
            QPixmap px =
                QPixmap::fromImage(image.copy(k * d.width * f, 0, d.width * f, d.height * f));
            // With the ratio set, a double-size frame draws at the window's logical size. Its mask
            // is still counted in real pixels, hence the scaling in ShowFrame.
            px.setDevicePixelRatio(f);
            s.masks.push_back(px.mask());
            s.frames.push_back(std::move(px));
        }
        strips.push_back(std::move(s));
    }
    description_.name = d.name;
    description_.width = d.width;
    description_.height = d.height;
    description_.mouthX = d.mouthX;
    description_.mouthY = d.mouthY;
    // The strips point into description_.animations, which no longer grows.
    for (size_t i = 0; i < strips.size(); ++i) {
        strips[i].animation = &description_.animations[i];
    }
    frames_ = std::move(strips);
    folder_ = folder.folder;
    setFixedSize(d.width, d.height);
    QRect a = Area();
    move(a.right() - d.width - 40, a.bottom() - d.height - 60);
    StartAnimation(kAnimIdle);
    return true;
}

QRect CCharacterWindow::Area() const {
    QScreen* screen = QApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

QPoint CCharacterWindow::Clamp(QPoint p) const {
    QRect a = Area();
    // right() and bottom() are inclusive, hence the + 1: in columns 0 to 1919 a 100 wide window
    // may go to x 1820. The inner max keeps the bounds in order when the window is larger than the
    // area.
    return {std::clamp(p.x(), a.left(), std::max(a.left(), a.right() - width() + 1)),
            std::clamp(p.y(), a.top(), std::max(a.top(), a.bottom() - height() + 1))};
}

QPoint CCharacterWindow::MouthOnScreen() const {
    return pos() + QPoint(description_.mouthX, description_.mouthY);
}

void CCharacterWindow::Perform(CharacterRequest request) {
    queue_.push_back(std::move(request));
    if (!busy_) {
        Next();
    }
}

void CCharacterWindow::Next() {
    if (queue_.empty()) {
        busy_ = false;
        return;
    }
    busy_ = true;
    CharacterRequest r = std::move(queue_.front());
    queue_.pop_front();
    Start(r);
}

void CCharacterWindow::Start(const CharacterRequest& r) {
    // A length of zero, as for a Show when already visible or a Play of an unknown name, still
    // goes through the timer below, so Finish runs from the event loop and the queue moves on.
    int ms = 0;
    switch (r.kind) {
    case CharacterRequest::Kind::Show:
        hideAfter_ = false;
        if (!isVisible()) {
            // The window must be visible first: StartAnimation starts the frame timer only then.
            show();
            StartAnimation(kAnimShow);
            ms = frames_[animationIndex_].animation->DurationMs();
        }
        break;
    case CharacterRequest::Kind::Hide:
        bubble_->hide();
        StartAnimation(kAnimHide);
        // The window stays up while the animation plays: the flag makes Tick hold the last frame
        // instead of going idle, and Finish do the hiding.
        hideAfter_ = true;
        ms = frames_[animationIndex_].animation->DurationMs();
        break;
    case CharacterRequest::Kind::Play:
        if (animationIndex_ >= 0 && description_.Find(r.name) != nullptr) {
            StartAnimation(r.name);
            ms = frames_[animationIndex_].animation->DurationMs();
        }
        break;
    case CharacterRequest::Kind::Speak:
    case CharacterRequest::Kind::Think: {
        const bool thought = r.kind == CharacterRequest::Kind::Think;
        const std::string text = PickAlternative(r.name, QRandomGenerator::global()->generate());
        // Thoughts are silent and last the reading time. For speech the longer time wins: with 100
        // bytes, 6000 ms to read, audio of 8000 ms sets the length and audio of 3000 ms doesn't.
        int audio = thought || !speak_ ? 0 : speak_(text, r.whisper);
        ms = std::max(ReadingMs(text), audio);
        if (isVisible()) {
            bubble_->ShowText(QString::fromStdString(text), thought, MouthOnScreen());
        }
        if (!thought && description_.Find("Speak") != nullptr) {
            StartAnimation("Speak");
        }
        break;
    }
    case CharacterRequest::Kind::Move:
        moveFrom_ = pos();
        moveTo_ = Clamp({r.x, r.y});
        moveMs_ = r.ms;
        moveStarted_ = QDateTime::currentMSecsSinceEpoch();
        // Steps come about every 30 ms, so in a move of 1000 ms the arriving one may fall near
        // 1020, after Finish. Finish stops this timer only when it hides the window, so that step
        // is still made.
        moveTimer_->start();
        ms = r.ms;
        break;
    }
    requestTimer_->start(std::max(0, ms));
}

void CCharacterWindow::Finish() {
    // The Speak animation ends with the text, even if its own frames would go on.
    if (bubble_->isVisible() && animation_ == "Speak") {
        StartAnimation(kAnimIdle);
    }
    bubble_->hide();
    if (hideAfter_) {
        hideAfter_ = false;
        frameTimer_->stop();
        moveTimer_->stop();
        hide();
        // With the window hidden this only resets the picture, so the next show() starts from the
        // idle frame, not from the end of the hiding.
        StartAnimation(kAnimIdle);
        frameTimer_->stop();
    }
    Next();
}

void CCharacterWindow::StartAnimation(const std::string& name) {
    for (size_t i = 0; i < frames_.size(); ++i) {
        if (frames_[i].animation->name == name || description_.Find(name) == frames_[i].animation) {
            animationIndex_ = static_cast<int>(i);
            animation_ = frames_[i].animation->name;
            frame_ = 0;
            ShowFrame();
            // No timer runs while nothing is shown.
            if (isVisible()) {
                frameTimer_->start(frames_[i].animation->frameMs);
            }
            return;
        }
    }
}

void CCharacterWindow::Tick() {
    if (animationIndex_ < 0 || !isVisible()) {
        frameTimer_->stop();
        return;
    }
    const CharacterAnimation& a = *frames_[animationIndex_].animation;
    if (frame_ + 1 < a.frames) {
        ++frame_;
        ShowFrame();
        return;
    }
    // With 5 frames and loopFrame 2 the order is 0 1 2 3 4 2 3 4; a negative loopFrame means no
    // loop, and the character goes back to Idle unless a hide is pending.
    if (a.loopFrame >= 0) {
        frame_ = a.loopFrame;
        ShowFrame();
        return;
    }
    if (hideAfter_) {
        frameTimer_->stop();
        return;
    }
    StartAnimation(kAnimIdle);
}

void CCharacterWindow::ShowFrame() {
    if (animationIndex_ < 0) {
        return;
    }
    const Strip& s = frames_[animationIndex_];
    // The window's shape is the frame's alpha.
    const QBitmap& mask = s.masks[frame_];
    // A null mask means a frame without transparency, so the whole rectangle is the window. A
    // double-size mask, say 200 by 240 for a 100 by 120 window, is scaled down to fit.
    if (mask.isNull() || mask.size() != size()) {
        if (mask.isNull()) {
            clearMask();
        } else {
            setMask(QBitmap::fromPixmap(mask.scaled(size())));
        }
    } else {
        setMask(mask);
    }
    update();
}

void CCharacterWindow::paintEvent(QPaintEvent*) {
    if (animationIndex_ < 0) {
        return;
    }
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawPixmap(0, 0, frames_[animationIndex_].frames[frame_]);
}

void CCharacterWindow::mousePressEvent(QMouseEvent* event) {
    event->accept();
    emit clicked();
}

// --- the bubble -------------------------------------------------------------

namespace {
constexpr int kTail = 20;
constexpr int kMargin = 10;
constexpr int kMaxTextWidth = 260;
} // namespace

CSpeechBubble::CSpeechBubble() {
    MakeFloating(this);
    setObjectName("CSpeechBubble");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    background_ = QApplication::palette().color(QPalette::ToolTipBase);
    textColour_ = QApplication::palette().color(QPalette::ToolTipText);
}

void CSpeechBubble::ShowText(const QString& text, bool thought, QPoint mouth) {
    text_ = text;
    thought_ = thought;
    QFontMetrics fm(font());
    QRect textRect =
        fm.boundingRect(QRect(0, 0, kMaxTextWidth, 2000), Qt::TextWordWrap | Qt::AlignLeft, text);
    // A thought gets 24 and 16 px more because its body is an ellipse, which has less room in the
    // corners. Text of 100 by 16 makes a spoken bubble of 120 by 56, or a thought of 144 by 82.
    const int bw = textRect.width() + 2 * kMargin + (thought ? 24 : 0);
    const int bh = textRect.height() + 2 * kMargin + (thought ? 16 : 0);
    const int w = std::max(bw, 60);
    const int h = bh + kTail + (thought ? 10 : 0);
    QScreen* screen = QApplication::screenAt(mouth);
    QRect area = screen != nullptr ? screen->availableGeometry()
                                   : QApplication::primaryScreen()->availableGeometry();
    // Above the mouth when there is room, else below it.
    tailDown_ = mouth.y() - h - 40 >= area.top();
    const bool right = mouth.x() > area.center().x();
    // The longer part goes toward the middle of the screen: right of the centre, a 120 wide bubble
    // with the mouth at x 1000 starts at 910, with its tip at 90. If the clamp shifts the bubble,
    // the tip still follows the mouth, up to 12 px from either side.
    int x = right ? mouth.x() - w * 3 / 4 : mouth.x() - w / 4;
    x = std::clamp(x, area.left(), std::max(area.left(), area.right() - w));
    int y = tailDown_ ? mouth.y() - 40 - h : mouth.y() + 20;
    y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() - h));
    // The tail reaches to 20 px short of the mouth, over the character's head.
    QPoint target = mouth + QPoint(0, tailDown_ ? -40 : 20) - QPoint(x, y);
    tip_ = QPoint(std::clamp(target.x(), 12, w - 12), tailDown_ ? h - 1 : 0);
    body_ = tailDown_ ? QRect(0, 0, w, h - kTail - (thought ? 10 : 0))
                      : QRect(0, kTail + (thought ? 10 : 0), w, h - kTail - (thought ? 10 : 0));
    setFixedSize(w, h);
    move(x, y);
    // Shape() reads width(), tip_ and body_, so the mask can only be built once these are set.
    // Adding the body's rectangle keeps the rounding to whole pixels from trimming it.
    setMask(QRegion(Shape().toFillPolygon().toPolygon()).united(QRegion(body_)));
    show();
    raise();
    update();
}

QPainterPath CSpeechBubble::Shape() const {
    QPainterPath path;
    if (thought_) {
        path.addEllipse(QRectF(body_).adjusted(1, 1, -1, -1));
        // Small circles on the way to the head.
        const QPointF from(tip_.x(), tailDown_ ? body_.bottom() : body_.top());
        for (int i = 0; i < 3; ++i) {
            double t = (i + 1) / 3.5;
            QPointF c = from + (QPointF(tip_) - from) * t;
            double r = 7 - 2 * i;
            path.addEllipse(c, r, r);
        }
        return path;
    }
    path.addRoundedRect(QRectF(body_).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    // The base lies one pixel inside the body, so the two overlap and united() leaves no line
    // across the tail's root.
    const int baseY = tailDown_ ? body_.bottom() - 1 : body_.top() + 1;
    const int x0 = std::clamp(tip_.x() - 14, 8, width() - 28);
    QPainterPath tail;
    tail.moveTo(x0, baseY);
    tail.lineTo(x0 + 20, baseY);
    tail.lineTo(tip_);
    tail.closeSubpath();
    return path.united(tail);
}

void CSpeechBubble::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape = Shape();
    p.fillPath(shape, background_);
    // Each channel lands between 170 and 255, a pale tint of the background. The pen is 6 wide but
    // clipped to the shape, so only its inner 3 px show.
    QColor shade(170 + background_.red() / 3, 170 + background_.green() / 3,
                 170 + background_.blue() / 3);
    p.save();
    p.setClipPath(shape);
    p.strokePath(shape, QPen(shade, 6));
    p.restore();
    QColor outline = textColour_;
    outline.setAlpha(150);
    p.strokePath(shape, QPen(outline, 1));
    p.setPen(textColour_);
    QRect text = body_.adjusted(kMargin, kMargin, -kMargin, -kMargin);
    if (thought_) {
        // Takes back the 24 and 16 px that ShowText added for a thought, leaving the measured text
        // size; the two places must change together.
        text.adjust(12, 8, -12, -8);
    }
    p.drawText(text, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter, text_);
}

} // namespace mornbell::notify
