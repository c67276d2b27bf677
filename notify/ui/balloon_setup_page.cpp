/*
 * Lets the user choose how balloons are delivered and which fixed point they aim at. The widgets
 * hold the values being edited: Load fills them from the settings, Store writes them back, and the
 * test balloon reads them directly, so it shows choices not yet stored. Picking a point is a small
 * mode of its own, in which the page grabs mouse and keyboard until a left click fills the two
 * fields or Escape ends it.
 */
#include "notify/ui/balloon_setup_page.h"
#include "common/ui/lang_text.h"

#include "common/language_table.h"
#include "common/own_lines.h"
#include "notify/balloon_queue.h"
#include "notify/desktop_notices.h"
#include "platform/open_web_address.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cstdio>
#include <iterator>

namespace mornbell::notify {
namespace {

constexpr const char* kBalloonHelpAddress = "https://kestrowan.example/mornbell/help/balloons.html";

// The choices in the order the page lists them.
constexpr BalloonDelivery kDeliveries[] = {BalloonDelivery::Balloon, BalloonDelivery::Desktop,
                                           BalloonDelivery::DesktopWithoutTray};
// Paired by position with kDeliveries: the combo box's index picks the entry there, so both arrays
// need the same length and order.
constexpr int kDeliveryLines[] = {kLineNoticeDeliveryBalloon, kLineNoticeDeliveryDesktop,
                                  kLineNoticeDeliveryWithoutTray};

} // namespace

CSetupBalloon::CSetupBalloon(QWidget* parent) : SetupPage(parent) {
    setObjectName("CSetupBalloon");
    auto* layout = new QVBoxLayout(this);
    auto* explain = new QLabel(L(1411));
    explain->setWordWrap(true);
    // Keeps QLabel from detecting markup in the translated text and rendering it as rich text.
    explain->setTextFormat(Qt::PlainText);
    layout->addWidget(explain);

    auto* where = new QFormLayout;
    delivery_ = new QComboBox;
    delivery_->setObjectName("BalloonDelivery");
    for (int line : kDeliveryLines) {
        delivery_->addItem(L(line));
    }
    where->addRow(L(kLineNoticeDeliveryLabel), delivery_);
    layout->addLayout(where);
    auto* fallback = new QLabel(L(kLineNoticeFallbackNote));
    fallback->setWordWrap(true);
    fallback->setTextFormat(Qt::PlainText);
    layout->addWidget(fallback);

    fixed_ = new QCheckBox(L(1412));
    layout->addWidget(fixed_);
    auto* form = new QFormLayout;
    x_ = new QSpinBox;
    y_ = new QSpinBox;
    for (QSpinBox* box : {x_, y_}) {
        // The span of a signed 16-bit number; negative values are needed for screens left of or
        // above the primary one.
        box->setRange(-32768, 32767);
    }
    form->addRow("X:", x_);
    form->addRow("Y:", y_);
    layout->addLayout(form);

    auto* pick = new QPushButton(L(1413));
    layout->addWidget(pick, 0, Qt::AlignLeft);
    pickHint_ = new QLabel(L(1414));
    pickHint_->setVisible(false);
    layout->addWidget(pickHint_);

    auto* buttons = new QHBoxLayout;
    test_ = new QPushButton(L(135));
    info_ = new QPushButton(L(1241));
    buttons->addWidget(test_);
    buttons->addWidget(info_);
    buttons->addStretch();
    layout->addStretch();
    layout->addLayout(buttons);

    // Filled before the signals are connected, so that loading the stored values does not count as
    // a change by the user.
    Load();
    connect(delivery_, &QComboBox::currentIndexChanged, this, &CSetupBalloon::changed);
    connect(fixed_, &QCheckBox::toggled, this, &CSetupBalloon::changed);
    connect(x_, &QSpinBox::valueChanged, this, &CSetupBalloon::changed);
    connect(y_, &QSpinBox::valueChanged, this, &CSetupBalloon::changed);
    connect(pick, &QPushButton::clicked, this, &CSetupBalloon::StartPicking);
    connect(test_, &QPushButton::clicked, this, &CSetupBalloon::QueueTest);
    connect(info_, &QPushButton::clicked, this,
            [] { platform::OpenWebAddress(kBalloonHelpAddress); });
}

QList<QWidget*> CSetupBalloon::NotChanges() const {
    return {test_, info_};
}

// A stored delivery that is not in kDeliveries leaves the combo box where it stands, which during
// construction is the first entry.
void CSetupBalloon::Load() {
    BalloonDelivery delivery = ReadBalloonDelivery();
    for (int i = 0; i < static_cast<int>(std::size(kDeliveries)); ++i) {
        if (kDeliveries[i] == delivery) {
            delivery_->setCurrentIndex(i);
        }
    }
    BalloonAnchorSetting s = ReadBalloonAnchorSetting();
    fixed_->setChecked(s.useFixedPoint);
    x_->setValue(s.point.x);
    y_->setValue(s.point.y);
}

bool CSetupBalloon::Store() {
    BalloonAnchorSetting s;
    s.useFixedPoint = fixed_->isChecked();
    // The point is stored even while the check box is off, so the numbers are still there when it
    // is switched on again.
    s.point = {x_->value(), y_->value()};
    WriteBalloonAnchorSetting(s);
    WriteBalloonDelivery(kDeliveries[delivery_->currentIndex()]);
    return true;
}

// Goes through the queue like other balloons, so it appears when its turn comes and not at the
// click. The origin carries the page's delivery choice along with the request. The longest text,
// "X: -32768" and "Y: -32768" with a line break, has 19 characters and fits the buffer.
void CSetupBalloon::QueueTest() {
    char text[64];
    std::snprintf(text, sizeof text, "X: %d\nY: %d", x_->value(), y_->value());
    BalloonOrigin origin;
    origin.deliveryGiven = true;
    origin.delivery = kDeliveries[delivery_->currentIndex()];
    QueueBalloon(Lang(1410), text, false, {x_->value(), y_->value()}, 5000, kBalloonIconWarning,
                 kBalloonShowCloseButton | kBalloonShadedFrame | kBalloonTopmost, "", origin);
}

void CSetupBalloon::StartPicking() {
    // The user asked to point at the desktop: the page takes the mouse until
    // the next click (Escape gives it back).
    picking_ = true;
    pickHint_->setVisible(true);
    // With the grab, the next press reaches this page's mousePressEvent and not the child widget
    // under the pointer. The keyboard grab does the same for Escape, since the focus may be on a
    // child.
    grabMouse(Qt::CrossCursor);
    grabKeyboard();
}

// Both grabs must be given back on every way out of picking, or the other widgets would get no
// input.
void CSetupBalloon::StopPicking() {
    picking_ = false;
    pickHint_->setVisible(false);
    releaseMouse();
    releaseKeyboard();
}

void CSetupBalloon::mousePressEvent(QMouseEvent* event) {
    if (!picking_) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Other buttons are swallowed and picking goes on.
    if (event->button() == Qt::LeftButton) {
        // Screen coordinates, because the anchor is a point on the desktop and not on the page.
        // Setting the fields emits valueChanged where a number differs, which reports the change
        // without further code.
        QPoint at = event->globalPosition().toPoint();
        x_->setValue(at.x());
        y_->setValue(at.y());
        StopPicking();
    }
}

void CSetupBalloon::keyPressEvent(QKeyEvent* event) {
    if (picking_ && event->key() == Qt::Key_Escape) {
        StopPicking();
        return;
    }
    // Keys other than Escape take the normal path, also while picking.
    QWidget::keyPressEvent(event);
}

} // namespace mornbell::notify
