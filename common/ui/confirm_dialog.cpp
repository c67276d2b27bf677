/*
 * Builds and runs two modal boxes that report 1 for the first button and 2 for the other. Both lay
 * out icon and message through IconAndText, which moves an oversized message into a scroll area,
 * and both are limited to the primary screen's free area. The confirmation box is fully built in
 * its constructor; Run then checks the stored flag, starts any countdown and shows it. The warning
 * box has no such check and hands its result and tick to WarningChoiceStore after closing.
 */
#include "common/ui/confirm_dialog.h"

#include "common/language_table.h"
#include "common/ui/box_placement.h"
#include "common/ui/box_sound.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace mornbell {
namespace {

QIcon IconForKind(int kind) {
    QStyle* style = QApplication::style();
    switch (kind) {
    case kIconError:
        return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case kIconQuestion:
        return style->standardIcon(QStyle::SP_MessageBoxQuestion);
    case kIconWarning:
        return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case kIconInformation:
        return style->standardIcon(QStyle::SP_MessageBoxInformation);
    default:
        // A kind outside the four known ones shows the program's own icon.
        return QApplication::windowIcon();
    }
}

QSize ScreenRoom() {
    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen a size of 800 x 600 is assumed, so the limits computed from it stay usable.
    return screen != nullptr ? screen->availableGeometry().size() : QSize(800, 600);
}

// The returned row has no parent yet; the caller must add it to a layout, which takes it over.
QHBoxLayout* IconAndText(int kind, const std::string& text, bool centred) {
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel;
    icon->setPixmap(IconForKind(kind).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon);
    auto* message = new QLabel(QString::fromStdString(text));
    // Messages carry texts from outside (servers, mail): never markup.
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message->setAlignment(centred ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter));
    // A message larger than most of the screen scrolls instead.
    QSize room = ScreenRoom() * 2 / 3;
    QSize want = message->sizeHint();
    // Both dimensions must fit. With 1920 x 1040 available the limit is 1280 x 693, so a message
    // wanting 600 x 900 goes into a scroll area of at least 600 x 693.
    if (want.width() <= room.width() && want.height() <= room.height()) {
        row->addWidget(message, 1);
        return row;
    }
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(message);
    area->setMinimumSize(want.boundedTo(room));
    row->addWidget(area, 1);
    return row;
}

// Keeps a box within the screen, however large its message.
void FitToScreen(QDialog& box, QSize size) {
    QSize room = ScreenRoom();
    box.setMaximumSize(room);
    box.resize(size.boundedTo(room));
}

} // namespace

CConfirmDialog::CConfirmDialog(ConfirmSetup setup, QWidget* parent)
    : QDialog(parent), setup_(std::move(setup)) {
    Build();
}

void CConfirmDialog::Build() {
    setWindowTitle(QString::fromStdString(setup_.title));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(IconAndText(setup_.iconKind, setup_.message, setup_.centred));

    std::string checkText = setup_.checkText.empty() ? Lang(427) : setup_.checkText;
    check_ = new QCheckBox(QString::fromStdString(checkText));
    // With no value name there is no flag to store, so the check box is shown but can't be ticked.
    check_->setEnabled(!setup_.valueName.empty());
    layout->addWidget(check_);
    // Each click stores the flag at once, not when the box closes.
    connect(check_, &QCheckBox::toggled, this,
            [this](bool ticked) { StoreConfirmationCheck(setup_, ticked); });

    ButtonLines lines = ConfirmButtonLines(setup_.buttonSet);
    auto* buttons = new QDialogButtonBox;
    firstCaption_ = QString::fromStdString(Lang(lines.first));
    first_ = buttons->addButton(firstCaption_, QDialogButtonBox::AcceptRole);
    first_->setDefault(true);
    // done(1) ends the exec() in Run with this result; the second button does the same with 2.
    connect(first_, &QPushButton::clicked, this, [this] { done(1); });
    // A second line of 0 means a box with one button. second_ then stays null, and the countdown
    // and the result in Run both allow for that.
    if (lines.second != 0) {
        secondCaption_ = QString::fromStdString(Lang(lines.second));
        second_ = buttons->addButton(secondCaption_, QDialogButtonBox::RejectRole);
        connect(second_, &QPushButton::clicked, this, [this] { done(2); });
    }
    layout->addWidget(buttons);

    QSize base = sizeHint();
    // Each step adds 5 pixels of width and 10 of height, so 3 steps add 15 and 30; a negative
    // count adds nothing.
    int steps = std::max(0, setup_.enlargeSteps);
    FitToScreen(*this, QSize(base.width() + 5 * steps, base.height() + 10 * steps));

    // The timer is only prepared here and started in Run, so time between building and showing the
    // box doesn't count. The caption is set now so that the box opens with the full number of
    // seconds.
    if (CountdownRuns(setup_.countdownSeconds)) {
        secondsLeft_ = setup_.countdownSeconds;
        timer_ = new QTimer(this);
        timer_->setInterval(1000);
        connect(timer_, &QTimer::timeout, this, &CConfirmDialog::Tick);
        UpdateCountdownCaption();
    }
}

void CConfirmDialog::UpdateCountdownCaption() {
    // This choice must match the one in Tick, or the seconds would appear on a button other than
    // the one that gets pressed.
    bool pressFirst = setup_.countdownPressesFirst || second_ == nullptr;
    QPushButton* target = pressFirst ? first_ : second_;
    const QString& caption = pressFirst ? firstCaption_ : secondCaption_;
    // Built from the stored plain caption each time, not from the button's current text, so the
    // seconds don't pile up.
    target->setText(QString::fromStdString(CountdownCaption(caption.toStdString(), secondsLeft_)));
}

void CConfirmDialog::Tick() {
    // From 3 seconds the caption goes to 2 and 1, and the third tick presses the button without
    // showing 0.
    --secondsLeft_;
    if (secondsLeft_ <= 0) {
        // Stopped before the click, so no further tick can press the button again while the box is
        // closing.
        timer_->stop();
        bool pressFirst = setup_.countdownPressesFirst || second_ == nullptr;
        (pressFirst ? first_ : second_)->click();
        return;
    }
    UpdateCountdownCaption();
}

int CConfirmDialog::Run() {
    // A suppressed box answers as if the first button had been pressed, before any sound plays or
    // the countdown starts.
    if (ConfirmationSuppressed(setup_)) {
        return 1;
    }
    PlayBoxSound(setup_.iconKind);
    if (timer_ != nullptr) {
        timer_->start();
    }
    CentreBox(*this);
    raise();
    activateWindow();
    // Besides 1 and 2 from the buttons, exec() returns 0 when the box is dismissed, for example
    // with Escape.
    int result = exec();
    // Closing the box by its frame means the last button.
    return result == 1 ? 1 : (second_ != nullptr ? 2 : 1);
}

CWarningChoiceDialog::CWarningChoiceDialog(WarningChoiceSetup setup, QWidget* parent)
    : QDialog(parent), setup_(std::move(setup)) {
    setWindowTitle(QString::fromStdString(Lang(46)));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(IconAndText(kIconWarning, setup_.message, false));
    check_ = new QCheckBox(QString::fromStdString(setup_.checkText));
    check_->setChecked(WarningChoiceInitialState(setup_));
    // A choice that isn't to be remembered keeps its initial state: the box is greyed, yet its
    // tick is still read in Run.
    check_->setEnabled(!setup_.doNotRemember);
    layout->addWidget(check_);
    auto* buttons = new QDialogButtonBox;
    QPushButton* yes =
        buttons->addButton(QString::fromStdString(Lang(195)), QDialogButtonBox::AcceptRole);
    QPushButton* no =
        buttons->addButton(QString::fromStdString(Lang(196)), QDialogButtonBox::RejectRole);
    yes->setDefault(true);
    connect(yes, &QPushButton::clicked, this, [this] { done(1); });
    connect(no, &QPushButton::clicked, this, [this] { done(2); });
    layout->addWidget(buttons);
    setMaximumSize(ScreenRoom());
}

int CWarningChoiceDialog::Run() {
    PlayBoxSound(kIconWarning);
    // Anything but Yes counts as No, including the 0 that a dismissed box returns.
    int result = exec() == 1 ? 1 : 2;
    WarningChoiceStore(setup_, result, check_->isChecked());
    return result;
}

// Still valid after Run, since the check box lives as long as the dialog.
bool CWarningChoiceDialog::Checked() const {
    return check_->isChecked();
}

} // namespace mornbell
