#pragma once

#include "notify/balloon_geometry.h"
#include "notify/balloon_request.h"
#include "platform/ui/desktop_input.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

class QPropertyAnimation;
class QTimer;

namespace mornbell::notify {

// A borderless balloon beside a point of the screen: a rounded body with a
// tail whose tip touches the anchor. It never takes the focus and never
// grabs the mouse or the keyboard: the close conditions are watched by
// asking the desktop where the pointer is and which keys are down.
class CBalloonWindow : public QWidget {
    Q_OBJECT
public:
    explicit CBalloonWindow(const BalloonRequest& request, QWidget* owner = nullptr);

    // Places the window for the anchor and shows it without activating.
    void ShowAt(BalloonPoint anchor);

    // A close request from a timer, an event or the close button.
    void RequestClose();

    // Closes at once, whatever the close conditions: what it said no longer
    // holds.
    void Withdraw();

    const BalloonLayout& Layout() const { return layout_; }
    const BalloonRequest& Request() const { return request_; }
    QRect CloseButtonRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void Measure();
    void WatchInput();
    void CloseNow();
    void Finish();
    QPainterPath Shape() const;

    BalloonRequest request_;
    uint32_t options_;
    QFont titleFont_;
    QFont bodyFont_;
    QPixmap icon_;
    QColor background_;
    QColor textColour_;
    QSize header_;
    QSize body_;
    int iconSize_ = 16;
    int buttonSize_ = 16;
    BalloonLayout layout_;
    QTimer* duration_ = nullptr;
    QTimer* watch_ = nullptr;
    platform::DesktopInputState start_;
    platform::DesktopInputState last_;
    bool fading_ = false;
    bool closing_ = false;
    bool buttonHot_ = false;
    bool buttonDown_ = false;
    QPropertyAnimation* fade_ = nullptr;
};

} // namespace mornbell::notify
