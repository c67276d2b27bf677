/*
 * Shows and stores how events without due reminders are announced: flash, balloon, once or
 * repeated, and the seconds between repeats. The constructor fills the controls from the settings
 * key, and Store writes them all back as text. UpdateEnabled ties the seconds field to the repeat
 * choice.
 */
#include "reminders/ui/event_notify_setup.h"

#include "common/settings_key.h"
#include "common/ui/lang_text.h"
#include "reminders/reminder_settings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace mornbell::reminders {

CEventNotifySetup::CEventNotifySetup(QWidget* parent) : SetupPage(parent) {
    setObjectName("CEventNotifySetup");
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(L(1393));
    auto* grid = new QGridLayout(group);
    flash_ = new QCheckBox(L(1394));
    flash_->setObjectName("Flash");
    balloon_ = new QCheckBox(L(1395));
    balloon_->setObjectName("Balloon");
    once_ = new QRadioButton(L(534));
    once_->setObjectName("Once");
    repeat_ = new QRadioButton(L(1397));
    repeat_->setObjectName("Repeat");
    auto* choice = new QButtonGroup(this);
    choice->addButton(once_);
    choice->addButton(repeat_);
    auto* secondsLabel = new QLabel(L(536));
    secondsLabel->setWordWrap(true);
    seconds_ = new QLineEdit;
    seconds_->setObjectName("Seconds");
    seconds_->setValidator(new QIntValidator(0, 999999, seconds_));
    secondsLabel->setBuddy(seconds_);
    grid->addWidget(flash_, 0, 0, 1, 2);
    grid->addWidget(balloon_, 1, 0, 1, 2);
    grid->addWidget(once_, 2, 0, 1, 2);
    grid->addWidget(repeat_, 3, 0, 1, 2);
    grid->addWidget(secondsLabel, 4, 0);
    grid->addWidget(seconds_, 4, 1);
    layout->addWidget(group);
    layout->addStretch(1);

    // The same reading as the engine's: absent or not a number is 0.
    CSettingsKey root;
    bool open = root.Open(Hive::CurrentUser, kSettingsRoot) != 0;
    // A key that cannot be opened reads as 0 for each value, so the page then shows both boxes
    // off, repeat chosen and 0 seconds.
    auto number = [&](const char* name) { return open ? root.Number(name) : 0L; };
    flash_->setChecked(number(kTodayFlashValue) != 0);
    balloon_->setChecked(number(kTodayBalloonValue) != 0);
    (number(kTodayDoNotRepeatValue) != 0 ? once_ : repeat_)->setChecked(true);
    // A negative stored number is shown as 0, to stay within the validator's range.
    seconds_->setText(QString::number(std::max(0L, number(kTodayRepeatTimeValue))));
    UpdateEnabled();
    // One connection is enough: the two buttons exclude each other, so choosing either one toggles
    // once_.
    connect(once_, &QRadioButton::toggled, this, &CEventNotifySetup::UpdateEnabled);
}

void CEventNotifySetup::UpdateEnabled() {
    seconds_->setEnabled(repeat_->isChecked());
}

bool CEventNotifySetup::Store() {
    CSettingsKey root;
    if (!root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot)) {
        return false;
    }
    bool ok = root.WriteString(kTodayFlashValue, flash_->isChecked() ? "1" : "0");
    // The write stands before "&& ok" so that it still runs after an earlier one failed; the
    // result remembers the failure.
    ok = root.WriteString(kTodayBalloonValue, balloon_->isChecked() ? "1" : "0") && ok;
    ok = root.WriteString(kTodayDoNotRepeatValue, once_->isChecked() ? "1" : "0") && ok;
    ok = root.WriteString(kTodayRepeatTimeValue, seconds_->text().toStdString()) && ok;
    return ok;
}

} // namespace mornbell::reminders
