/*
 * Builds the general settings page and writes it back. The constructor fills the controls from the
 * autostart switch and the settings root, and Store takes them back the same way, the autostart
 * first. The choice between one and several rows of tabs takes another path: a click stores it at
 * once through StoreTabRows, and Store leaves it out. Some values are stored in the negative, so
 * loading and storing must invert the same ones.
 */
#include "core/ui/general_setup.h"

#include "common/own_lines.h"
#include "common/settings_key.h"
#include "common/ui/lang_text.h"
#include "core/auto_dial_switch.h"
#include "setup_pages/ui/setup_boxes.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace mornbell {
namespace {

using setup_pages::Boxes;

constexpr const char* kDontHide = "APPLICATION_DONT_HIDE";
constexpr const char* kMultilineTabs = "APPLICATION_USE_MULTILINE_TABS";
constexpr const char* kDelayEnabled = "_DELAY_LAUNCH_ENABLED";
constexpr const char* kDelayTime = "_DELAY_LAUNCH_TIME";
constexpr const char* kNoSplash = "_DONT_SHOW_SPLASH_";
constexpr const char* kNoNewWindow = "_SETUP_DO_NOT_OPEN_NEW_WINDOW";
constexpr int kMaxDelaySeconds = 3600;

// The box is created without a parent; adding it to the page's layout gives it an owner, so each
// new box must be added to one.
QCheckBox* Box(int line, bool checked, const char* name) {
    auto* box = new QCheckBox(L(line));
    box->setChecked(checked);
    box->setObjectName(name);
    return box;
}

// A label that wraps its text and clicks its check box, for captions too
// long for one line of the page.
class WrappedCaption : public QLabel {
public:
    WrappedCaption(const QString& text, QCheckBox* box) : QLabel(text), box_(box) {
        setWordWrap(true);
        // With a buddy set, a shortcut key marked in the caption acts on the box, whose own text
        // is empty.
        setBuddy(box);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && box_->isEnabled()) {
            // Uses click() rather than setChecked() because only a click emits clicked, which the
            // auto-dial notice listens for.
            box_->click();
        }
    }

private:
    QCheckBox* box_;
};

// A check box whose caption wraps: the box keeps the text as its name.
QHBoxLayout* WrappedBox(QCheckBox* box) {
    // Read before the next line clears it; the text then lives on in the caption and the
    // accessible name.
    QString text = box->text();
    box->setText(QString());
    box->setAccessibleName(text);
    auto* row = new QHBoxLayout;
    // Top alignment keeps the box beside the first line when the caption wraps.
    row->addWidget(box, 0, Qt::AlignTop);
    row->addWidget(new WrappedCaption(text, box), 1);
    return row;
}

} // namespace

CGeneralSetup::CGeneralSetup(QWidget* parent, platform::AutostartSwitch& autostart)
    : SetupPage(parent), autostartSwitch_(autostart) {
    setObjectName("CGeneralSetup");
    auto* layout = new QVBoxLayout(this);
    autostart_ = Box(320, autostartSwitch_.Enabled(), "Autostart");
    dontHide_ = Box(455, RootNumber(kDontHide) != 0, "DontHide");
    layout->addWidget(autostart_);
    layout->addWidget(dontHide_);

    // Radio buttons with the same parent exclude each other, so the pair needs no button group
    // once the page owns both.
    singleRow_ = new QRadioButton(L(453));
    singleRow_->setObjectName("SingleRow");
    severalRows_ = new QRadioButton(L(454));
    severalRows_->setObjectName("SeveralRows");
    (RootNumber(kMultilineTabs) != 0 ? severalRows_ : singleRow_)->setChecked(true);
    auto* rows = new QVBoxLayout;
    rows->setContentsMargins(20, 0, 0, 0);
    rows->addWidget(singleRow_);
    rows->addWidget(severalRows_);
    layout->addLayout(rows);

    autoDial_ = Box(562, RootNumber(kDisableAutoDialValue) != 0, "AutoDial");
    layout->addLayout(WrappedBox(autoDial_));

    delay_ = Box(1166, RootNumber(kDelayEnabled) != 0, "Delay");
    layout->addLayout(WrappedBox(delay_));
    auto* delayRow = new QHBoxLayout;
    delayRow->setContentsMargins(20, 0, 0, 0);
    delaySeconds_ = new QSpinBox;
    delaySeconds_->setObjectName("DelaySeconds");
    delaySeconds_->setRange(0, kMaxDelaySeconds);
    delaySeconds_->setAccessibleName(L(1166));
    // Limited while still a long, so that a huge value can't wrap in the cast: -5 becomes 0 and
    // 9000 becomes 3600.
    long stored = RootNumber(kDelayTime);
    delaySeconds_->setValue(
        static_cast<int>(stored < 0 ? 0 : std::min<long>(stored, kMaxDelaySeconds)));
    delayRow->addWidget(delaySeconds_);
    delayRow->addStretch();
    layout->addLayout(delayRow);

    // The stored value means "don't", so 0 gives a ticked box; the same holds for the new-window
    // box below.
    splash_ = Box(319, RootNumber(kNoSplash) == 0, "Splash");
    newWindow_ = Box(1404, RootNumber(kNoNewWindow) == 0, "NewWindow");
    layout->addWidget(splash_);
    layout->addLayout(WrappedBox(newWindow_));
    layout->addStretch(1);

    // toggled fires only on a change, so the first state has to be set by hand.
    delaySeconds_->setEnabled(delay_->isChecked());
    connect(delay_, &QCheckBox::toggled, delaySeconds_, &QWidget::setEnabled);
    // clicked ignores changes made by code, so filling in the page stores nothing and shows no
    // notice.
    connect(singleRow_, &QRadioButton::clicked, this, [this] { StoreTabRows(false); });
    connect(severalRows_, &QRadioButton::clicked, this, [this] { StoreTabRows(true); });
    connect(autoDial_, &QCheckBox::clicked, this, [this](bool ticked) {
        // The notice appears only on ticking, and nothing is written here; the setting waits for
        // Store.
        if (!ticked) {
            return;
        }
        ConfirmSetup s;
        s.valueName = "DONT_SHOW_setup_ogolne_modem_problems";
        s.message = Lang(563);
        s.title = Lang(404);
        s.iconKind = kIconInformation;
        s.buttonSet = kButtonsOk;
        s.enlargeSteps = 5;
        Boxes().confirm(this, s);
    });
}

QList<QWidget*> CGeneralSetup::NotChanges() const {
    // The rows of tabs are stored the moment they are clicked.
    return {singleRow_, severalRows_};
}

void CGeneralSetup::StoreTabRows(bool several) {
    CSettingsKey root;
    // The write is tried only on an open key, and the notice below appears only after it
    // succeeded.
    if (!root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot) ||
        !root.WriteString(kMultilineTabs, several ? "1" : "0")) {
        Boxes().message(this, "ERROR WRITTING REGISTRY", "ERROR", kIconError);
        return;
    }
    ConfirmSetup s;
    s.valueName = "DONT_SHOW_setup_ogolne_reboot_necessary";
    s.message = Lang(410);
    s.title = Lang(404);
    s.iconKind = kIconInformation;
    s.buttonSet = kButtonsOk;
    s.countdownSeconds = 30;
    Boxes().confirm(this, s);
}

bool CGeneralSetup::Store() {
    // The switch is set only when the box differs from it. A failure here returns before any other
    // setting is written.
    if (autostart_->isChecked() != autostartSwitch_.Enabled()) {
        std::string error;
        if (!autostartSwitch_.Set(autostart_->isChecked(), error)) {
            Boxes().message(this, OwnText(kLineAutostartNotChanged, {error}), Lang(45), kIconError);
            // Asks the switch again, so that the box shows the state that really holds after the
            // failed change.
            autostart_->setChecked(autostartSwitch_.Enabled());
            return false;
        }
    }
    CSettingsKey root;
    if (!root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot)) {
        Boxes().message(this, "ERROR WRITTING REGISTRY", "ERROR", kIconError);
        return false;
    }
    bool ok = true;
    auto put = [&](const char* name, bool on) {
        // The write stands before "&& ok" so that it runs even after an earlier failure; the other
        // way round, one failed value would skip the rest.
        ok = root.WriteString(name, on ? "1" : "0") && ok;
    };
    put(kDontHide, dontHide_->isChecked());
    put(kDisableAutoDialValue, autoDial_->isChecked());
    put(kDelayEnabled, delay_->isChecked());
    // Stored even when the delay is off, so the number is still there when it is turned on again.
    ok = root.WriteString(kDelayTime, std::to_string(delaySeconds_->value())) && ok;
    put(kNoSplash, !splash_->isChecked());
    put(kNoNewWindow, !newWindow_->isChecked());
    // One box covers all failed writes, and the values that did get written stay.
    if (!ok) {
        Boxes().message(this, "ERROR WRITTING REGISTRY", "ERROR", kIconError);
    }
    return ok;
}

} // namespace mornbell
