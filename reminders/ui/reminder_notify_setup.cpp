/*
 * Lets the user choose how due reminders are announced, and keeps the choice in the settings key.
 * The constructor builds the controls, loads them, and only then connects their signals, so
 * loading does not count as a change. UpdateEnabled makes the sound file controls follow the wave
 * choice and the seconds follow the repeat choice. The repeat interval has a floor of 10 seconds,
 * applied both when the field loses the focus and in Store.
 */
#include "reminders/ui/reminder_notify_setup.h"
#include "common/ui/lang_text.h"

#include "common/language_table.h"
#include "common/settings_key.h"
#include "common/ui/title_fonts.h"
#include "platform/sound.h"
#include "reminders/reminder_settings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

namespace mornbell::reminders {
namespace {

// The freedesktop theme's warning sound, the nearest thing to the
// desktop's own exclamation sound.
QString DefaultWarningSound() {
    // The first file that exists wins, so the bell is used only where the warning sound is not
    // installed.
    for (const char* p : {"/usr/share/sounds/freedesktop/stereo/dialog-warning.oga",
                          "/usr/share/sounds/freedesktop/stereo/bell.oga"}) {
        if (QFile::exists(p)) {
            return p;
        }
    }
    // An empty result makes the button that asked for a default leave the path as it is.
    return {};
}

} // namespace

CReminderNotifySetup::CReminderNotifySetup(QWidget* parent) : SetupPage(parent) {
    setObjectName("CReminderNotifySetup");
    auto* layout = new QVBoxLayout(this);

    auto* group = new QGroupBox(L(532));
    auto* grid = new QGridLayout(group);
    wav_ = new QRadioButton(L(130));
    beep_ = new QRadioButton(L(131));
    none_ = new QRadioButton(L(132));
    // The sound and frequency buttons share one parent. Without a group for each set, Qt would
    // treat all five as one exclusive choice.
    auto* sounds = new QButtonGroup(this);
    for (QRadioButton* r : {wav_, beep_, none_}) {
        sounds->addButton(r);
    }
    grid->addWidget(wav_, 0, 0, 1, 3);
    grid->addWidget(new QLabel(L(133)), 1, 0);
    path_ = new QLineEdit;
    grid->addWidget(path_, 1, 1, 1, 2);
    auto_ = new QPushButton(L(231));
    browse_ = new QPushButton(L(134));
    test_ = new QPushButton(L(135));
    auto* row = new QHBoxLayout;
    row->addWidget(auto_);
    row->addWidget(browse_);
    row->addWidget(test_);
    grid->addLayout(row, 2, 1, 1, 2);
    grid->addWidget(beep_, 3, 0, 1, 3);
    grid->addWidget(none_, 4, 0, 1, 3);
    popup_ = new QCheckBox(L(533));
    grid->addWidget(popup_, 5, 0, 1, 3);
    once_ = new QRadioButton(L(534));
    repeat_ = new QRadioButton(L(535));
    auto* freq = new QButtonGroup(this);
    freq->addButton(once_);
    freq->addButton(repeat_);
    grid->addWidget(once_, 6, 0, 1, 3);
    grid->addWidget(repeat_, 7, 0, 1, 3);
    grid->addWidget(new QLabel(L(536)), 8, 0);
    seconds_ = new QLineEdit;
    // The validator does not enforce the floor of 10: while typing, an empty field or "3" must be
    // allowed. eventFilter and Store see to it later.
    seconds_->setValidator(new QIntValidator(0, 999999, seconds_));
    seconds_->installEventFilter(this);
    grid->addWidget(seconds_, 8, 1);
    balloon_ = new QCheckBox(L(1390));
    grid->addWidget(balloon_, 9, 0, 1, 3);
    layout->addWidget(group);
    layout->addStretch(1);

    CSettingsKey root;
    root.Open(Hive::CurrentUser, kSettingsRoot);
    // 1 selects the wave file and 2 the beep; any other number, or a key that did not open,
    // selects no sound.
    long sound = root.IsOpen() ? root.Number(kReminderSoundValue) : 0;
    (sound == 1 ? wav_ : sound == 2 ? beep_ : none_)->setChecked(true);
    bool rep = root.IsOpen() && root.Number(kReminderSoundRepeatValue) == 1;
    (rep ? repeat_ : once_)->setChecked(true);
    if (root.IsOpen()) {
        path_->setText(QString::fromStdString(root.Text(kReminderSoundPathValue)));
    }
    long secs = root.IsOpen() ? root.Number(kReminderSoundIntervalValue) : 0;
    // A stored interval below 10, which includes the 0 used when the key did not open, is shown as
    // 120; 45 stays 45.
    seconds_->setText(QString::number(secs < 10 ? 120 : secs));
    popup_->setChecked(root.IsOpen() && root.Number(kReminderPopupValue) != 0);
    // The stored value means "no balloon", so it is the reverse of the box. Without a key the box
    // is ticked.
    balloon_->setChecked(!root.IsOpen() || root.Number(kReminderNoBalloonValue) == 0);
    UpdateEnabled();

    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{wav_, beep_, none_, once_,
                                                                      repeat_, popup_, balloon_}) {
        connect(b, &QAbstractButton::clicked, this, &CReminderNotifySetup::UpdateEnabled);
    }
    // textEdited reports typing but not setText, which is why the handlers below that set a path
    // emit changed() themselves.
    connect(path_, &QLineEdit::textEdited, this, &CReminderNotifySetup::changed);
    connect(seconds_, &QLineEdit::textEdited, this, &CReminderNotifySetup::changed);
    connect(auto_, &QPushButton::clicked, this, [this] {
        QString p = DefaultWarningSound();
        if (!p.isEmpty()) {
            path_->setText(p);
            emit changed();
        }
    });
    connect(browse_, &QPushButton::clicked, this, [this] {
        QString filter = QString("%1 (*.wav *.oga *.ogg);;%2 (*)").arg(L(526), L(528));
        QString file = QFileDialog::getOpenFileName(this, QString(), path_->text(), filter);
        if (!file.isEmpty()) {
            path_->setText(file);
            emit changed();
        }
    });
    // Testing never marks the page as changed.
    connect(test_, &QPushButton::clicked, this, [this] {
        if (beep_->isChecked()) {
            platform::ProcessSound().Tone(700, 90);
        } else {
            platform::ProcessSound().PlayFile(path_->text().toStdString());
        }
    });
}

void CReminderNotifySetup::UpdateEnabled() {
    bool wav = wav_->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{path_, auto_, browse_, test_}) {
        w->setEnabled(wav);
    }
    seconds_->setEnabled(repeat_->isChecked());
}

bool CReminderNotifySetup::eventFilter(QObject* watched, QEvent* event) {
    // Raises a short interval once the user leaves the field: "3" becomes "10", and so does an
    // empty field, since its text converts to 0. The event is still passed to the base class, so
    // the field handles its focus loss as usual.
    if (watched == seconds_ && event->type() == QEvent::FocusOut &&
        seconds_->text().toLong() < 10) {
        seconds_->setText("10");
    }
    return QWidget::eventFilter(watched, event);
}

bool CReminderNotifySetup::Store() {
    CSettingsKey root;
    if (!root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot)) {
        return false;
    }
    root.WriteString(kReminderSoundValue, wav_->isChecked() ? "1" : beep_->isChecked() ? "2" : "0");
    root.WriteString(kReminderSoundPathValue, path_->text().toStdString());
    root.WriteString(kReminderPopupValue, popup_->isChecked() ? "1" : "0");
    root.WriteString(kReminderSoundRepeatValue, repeat_->isChecked() ? "1" : "0");
    // The floor is applied again because Store may run while the field still has the focus, before
    // eventFilter has corrected it.
    long secs = seconds_->text().toLong();
    root.WriteString(kReminderSoundIntervalValue, std::to_string(secs < 10 ? 10 : secs));
    // Written reversed, to match the way the constructor reads it.
    root.WriteString(kReminderNoBalloonValue, balloon_->isChecked() ? "0" : "1");
    return true;
}

QList<QWidget*> CReminderNotifySetup::NotChanges() const {
    return {test_};
}

} // namespace mornbell::reminders
