/*
 * Builds a settings page for the network time-out and the new-mail notices, fills it from the
 * user's settings key in the constructor and writes it back in Store. Some boxes are kept
 * inverted, as "0" for ticked, so the load tests and the writes have to agree box by box. User
 * edits go through MarkChanged, which emits changed(); filling the fields from code does not. A
 * floor of 5 applies to both number fields, when the focus leaves them and again when they are
 * stored.
 */
#include "mail/ui/mail_more_setup.h"

#include "common/settings_key.h"
#include "mail/mail_settings.h"
#include "mail/ui/mail_setup_support.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace mornbell::mail {
namespace {

// Check boxes that store "0" when ticked and "1" when not.
struct InvertedBox {
    // The name under which the state is stored in the settings root.
    const char* value;
    // The language line of the box's label, looked up with L().
    int line;
};
const InvertedBox kNotShownIcon{kNoNewMailIconValue, 504};
const InvertedBox kNotShownBalloon{kNoNewMailBalloonValue, 1389};
const InvertedBox kNotOnlyOnce{kNotifyAgainValue, 1417};
const InvertedBox kHideErrors{kHideCheckErrorsValue, 183};

// Text that is empty or not a number converts to 0 and so gives 5 as well: "" and "3" give 5, "60"
// gives 60.
long AtLeast5(const QString& text) {
    return std::max(5L, text.toLong());
}

// Ticked stores "1"; cleared removes the value.
void StoreOrDelete(CSettingsKey& root, const char* name, bool ticked) {
    if (ticked) {
        root.WriteString(name, "1");
    } else {
        root.DeleteValue(name);
    }
}

} // namespace

// The widgets come first, then the stored values, and the signals last, so loading cannot report a
// change.
CMailMoreSetup::CMailMoreSetup(QWidget* parent) : SetupPage(parent) {
    setObjectName("CMailMoreSetup");
    auto* layout = new QVBoxLayout(this);
    auto* network = new QGroupBox(L(181));
    auto* net = new QGridLayout(network);
    net->addWidget(new QLabel(L(182)), 0, 0);
    timeout_ = new QLineEdit;
    timeout_->setObjectName("timeout");
    // The validator lets 2 to 4 be typed; the floor of 5 is applied later, by eventFilter and
    // Store.
    timeout_->setValidator(new QIntValidator(2, 999999, timeout_));
    // The page watches the field itself to learn when the focus leaves it.
    timeout_->installEventFilter(this);
    net->addWidget(timeout_, 0, 1);
    showErrors_ = new QCheckBox(L(kHideErrors.line));
    showErrors_->setObjectName("showErrors");
    net->addWidget(showErrors_, 1, 0, 1, 2);
    layout->addWidget(network);

    auto* notify = new QGroupBox(L(506));
    auto* col = new QVBoxLayout(notify);
    icon_ = new QCheckBox(L(kNotShownIcon.line));
    icon_->setObjectName("icon");
    balloon_ = new QCheckBox(L(kNotShownBalloon.line));
    balloon_->setObjectName("balloon");
    onlyOnce_ = new QCheckBox(L(kNotOnlyOnce.line));
    onlyOnce_->setObjectName("onlyOnce");
    box_ = new QCheckBox(L(507));
    box_->setObjectName("box");
    autoClose_ = new QCheckBox(L(508));
    autoClose_->setObjectName("autoClose");
    closeSeconds_ = new QLineEdit;
    closeSeconds_->setObjectName("closeSeconds");
    closeSeconds_->setValidator(new QIntValidator(0, 999999, closeSeconds_));
    closeSeconds_->installEventFilter(this);
    restore_ = new QCheckBox(L(591));
    restore_->setObjectName("restore");
    for (QCheckBox* b : {icon_, balloon_, onlyOnce_, box_}) {
        col->addWidget(b);
    }
    auto* closeRow = new QHBoxLayout;
    closeRow->addWidget(autoClose_);
    closeRow->addWidget(closeSeconds_);
    col->addLayout(closeRow);
    col->addWidget(restore_);
    layout->addWidget(notify);
    layout->addStretch(1);

    CSettingsKey root;
    root.Open(Hive::CurrentUser, kSettingsRoot);
    // With no settings key each number reads as 0: the four inverted boxes come up ticked, the
    // other three clear, the time-out shows 5 and the seconds show 30.
    auto number = [&root](const char* name) { return root.IsOpen() ? root.Number(name) : 0; };
    timeout_->setText(QString::number(std::max(5L, number(kNetworkTimeoutValue))));
    showErrors_->setChecked(number(kHideErrors.value) == 0);
    icon_->setChecked(number(kNotShownIcon.value) == 0);
    balloon_->setChecked(number(kNotShownBalloon.value) == 0);
    onlyOnce_->setChecked(number(kNotOnlyOnce.value) == 0);
    box_->setChecked(number(kNewMailBoxValue) != 0);
    autoClose_->setChecked(number(kNewMailBoxAutoCloseValue) != 0);
    long seconds = number(kNewMailBoxSecondsValue);
    // 0 counts as not set and shows as 30. Store cannot write a 0 here, because it raises the
    // number to at least 5.
    closeSeconds_->setText(QString::number(seconds == 0 ? 30 : seconds));
    restore_->setChecked(number(kRestoreWindowValue) != 0);
    UpdateEnabled();

    for (QCheckBox* b : {showErrors_, icon_, balloon_, onlyOnce_, box_, autoClose_, restore_}) {
        // clicked comes from the user and not from setChecked, so ticking a box in code does not
        // mark the page as changed.
        connect(b, &QCheckBox::clicked, this, [this] {
            UpdateEnabled();
            MarkChanged();
        });
    }
    connect(timeout_, &QLineEdit::textEdited, this, &CMailMoreSetup::MarkChanged);
    connect(closeSeconds_, &QLineEdit::textEdited, this, &CMailMoreSetup::MarkChanged);
}

bool CMailMoreSetup::eventFilter(QObject* watched, QEvent* event) {
    // Values below 5 are shown as 5 once the field is left.
    if (event->type() == QEvent::FocusOut && (watched == timeout_ || watched == closeSeconds_)) {
        auto* field = static_cast<QLineEdit*>(watched);
        if (field->text().toLong() < 5) {
            field->setText("5");
        }
    }
    // The event is passed on, so the field still does its own focus handling.
    return QWidget::eventFilter(watched, event);
}

// Disabling leaves the tick and the number as they are, so they are back when the box is ticked
// again.
void CMailMoreSetup::UpdateEnabled() {
    autoClose_->setEnabled(box_->isChecked());
    closeSeconds_->setEnabled(box_->isChecked());
}

void CMailMoreSetup::MarkChanged() {
    emit changed();
}

// Returns false before anything is written when the key can be neither opened nor created.
bool CMailMoreSetup::Store() {
    CSettingsKey root;
    if (!root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot)) {
        return false;
    }
    long timeout = AtLeast5(timeout_->text());
    // The field is set to the number being stored. setText does not emit textEdited, so storing
    // does not mark the page as changed again.
    timeout_->setText(QString::number(timeout));
    root.WriteString(kNetworkTimeoutValue, std::to_string(timeout));
    for (auto [box, value] :
         {std::pair{showErrors_, kHideErrors.value}, std::pair{icon_, kNotShownIcon.value},
          std::pair{balloon_, kNotShownBalloon.value}, std::pair{onlyOnce_, kNotOnlyOnce.value}}) {
        // The reverse of the tests in the constructor: a ticked box writes "0", which loads as
        // ticked because 0 == 0.
        root.WriteString(value, box->isChecked() ? "0" : "1");
    }
    StoreOrDelete(root, kNewMailBoxValue, box_->isChecked());
    // Stored from its own tick even while the box is disabled by UpdateEnabled.
    StoreOrDelete(root, kNewMailBoxAutoCloseValue, autoClose_->isChecked());
    long seconds = AtLeast5(closeSeconds_->text());
    closeSeconds_->setText(QString::number(seconds));
    root.WriteString(kNewMailBoxSecondsValue, std::to_string(seconds));
    StoreOrDelete(root, kRestoreWindowValue, restore_->isChecked());
    return true;
}

} // namespace mornbell::mail
