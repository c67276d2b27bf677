/*
 * Shows and stores the settings for deleted spam: whether a copy is kept, deletions are confirmed
 * and a log is written, and which sound is played. The constructor builds the controls, loads them
 * from the settings key and only then connects the signals. A user's change runs UpdateEnabled
 * where it affects other controls, and MarkChanged to tell the sheet; nothing is written until
 * Store. Code that sets a control itself has to call these two by hand, because the connected
 * signals report user input only.
 */
#include "mail/ui/filter_setup_page.h"

#include "common/settings_key.h"
#include "mail/mail_settings.h"
#include "mail/ui/mail_setup_support.h"
#include "platform/sound.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

namespace mornbell::mail {
CFilterSetupPage::CFilterSetupPage(QWidget* parent) : SetupPage(parent) {
    setObjectName("CFilterSetupPage");
    auto* layout = new QVBoxLayout(this);
    keepCopy_ = new QCheckBox(L(207));
    keepCopy_->setObjectName("keepCopy");
    confirm_ = new QCheckBox(L(204));
    confirm_->setObjectName("confirm");
    log_ = new QCheckBox(L(205));
    log_->setObjectName("log");
    layout->addWidget(keepCopy_);
    layout->addWidget(confirm_);
    layout->addWidget(log_);
    auto* logRow = new QHBoxLayout;
    logPath_ = new QLineEdit;
    logPath_->setObjectName("logPath");
    auto* logBrowse = new QPushButton(L(134));
    auto* view = new QPushButton(L(53));
    view_ = view;
    logRow->addWidget(logPath_, 1);
    logRow->addWidget(logBrowse);
    logRow->addWidget(view);
    layout->addLayout(logRow);

    auto* group = new QGroupBox;
    auto* grid = new QGridLayout(group);
    wav_ = new QRadioButton(L(360));
    wav_->setObjectName("wav");
    beep_ = new QRadioButton(L(361));
    beep_->setObjectName("beep");
    none_ = new QRadioButton(L(362));
    none_->setObjectName("none");
    // The group makes the three sounds exclusive, so checking one clears the others and Store
    // finds a single choice.
    auto* kinds = new QButtonGroup(this);
    for (QRadioButton* r : {wav_, beep_, none_}) {
        kinds->addButton(r);
    }
    grid->addWidget(wav_, 0, 0, 1, 2);
    grid->addWidget(new QLabel(L(133)), 1, 0);
    wavPath_ = new QLineEdit;
    wavPath_->setObjectName("wavPath");
    grid->addWidget(wavPath_, 1, 1);
    browse_ = new QPushButton(L(134));
    auto_ = new QPushButton(L(231));
    test_ = new QPushButton(L(135));
    auto* row = new QHBoxLayout;
    row->addWidget(browse_);
    row->addWidget(auto_);
    row->addWidget(test_);
    grid->addLayout(row, 2, 1);
    grid->addWidget(beep_, 3, 0, 1, 2);
    grid->addWidget(none_, 4, 0, 1, 2);
    layout->addWidget(group);
    layout->addStretch(1);

    CSettingsKey root;
    // The key may not exist yet. Both helpers below test IsOpen, so the page then starts with the
    // boxes off, empty paths and no sound.
    root.Open(Hive::CurrentUser, kSettingsRoot);
    auto number = [&root](const char* name) { return root.IsOpen() ? root.Number(name) : 0; };
    auto text = [&root](const char* name) {
        return QString::fromStdString(root.IsOpen() ? root.Text(name) : std::string());
    };
    keepCopy_->setChecked(number(kKeepSpamCopyValue) != 0);
    confirm_->setChecked(number(kConfirmDeletionsValue) != 0);
    log_->setChecked(number(kSpamLogValue) != 0);
    logPath_->setText(text(kSpamLogPathValue));
    // 2 is the sound file, 1 the beep, and 0 or any other number no sound. Store writes the same
    // numbers, so the two places must change together.
    long sound = number(kSpamSoundValue);
    (sound == 2 ? wav_ : sound == 1 ? beep_ : none_)->setChecked(true);
    wavPath_->setText(text(kSpamSoundPathValue));
    UpdateEnabled();

    for (QAbstractButton* b :
         std::initializer_list<QAbstractButton*>{keepCopy_, confirm_, log_, wav_, beep_, none_}) {
        connect(b, &QAbstractButton::clicked, this, [this] {
            UpdateEnabled();
            MarkChanged();
        });
    }
    // textEdited is not emitted by setText, so the paths loaded above do not count as changes, and
    // the browse handlers below call MarkChanged themselves.
    connect(logPath_, &QLineEdit::textEdited, this, &CFilterSetupPage::MarkChanged);
    connect(wavPath_, &QLineEdit::textEdited, this, &CFilterSetupPage::MarkChanged);
    connect(logBrowse, &QPushButton::clicked, this, [this] {
        // The dialog only picks a name and writes nothing, so choosing an existing log needs no
        // overwrite question. Cancelling returns an empty string and leaves the field alone.
        QString file = QFileDialog::getSaveFileName(this, QString(), logPath_->text(),
                                                    QString("%1 (*)").arg(L(528)), nullptr,
                                                    QFileDialog::DontConfirmOverwrite);
        if (!file.isEmpty()) {
            logPath_->setText(file);
            MarkChanged();
        }
    });
    connect(view, &QPushButton::clicked, this, &CFilterSetupPage::ViewLog);
    connect(browse_, &QPushButton::clicked, this, [this] {
        // The two-argument form of arg fills both places in one pass, so a percent sign in the
        // first text cannot be taken for the second place.
        QString filter = QString("%1 (*.wav *.oga *.ogg);;%2 (*)").arg(L(526), L(528));
        QString file = QFileDialog::getOpenFileName(this, QString(), wavPath_->text(), filter);
        if (!file.isEmpty()) {
            wavPath_->setText(file);
            MarkChanged();
        }
    });
    connect(auto_, &QPushButton::clicked, this, &CFilterSetupPage::AutoDetect);
    connect(test_, &QPushButton::clicked, this, [this] {
        // Plays what the page shows, stored or not. The button is disabled while "none" is chosen,
        // so the other branch means the beep.
        if (wav_->isChecked()) {
            platform::ProcessSound().PlayFile(wavPath_->text().toStdString());
        } else {
            platform::ProcessSound().Beep();
        }
    });
}

void CFilterSetupPage::AutoDetect() {
    QString found = ThemeSound("trash-empty");
    if (found.isEmpty()) {
        SetupBoxes().autodetectFailed(this);
    } else {
        // Neither setText nor setChecked triggers the connected handlers, so the enabling and the
        // change mark follow by hand. UpdateEnabled must also come before the setFocus below,
        // since a disabled field does not take the focus.
        wavPath_->setText(found);
        wav_->setChecked(true);
        UpdateEnabled();
        MarkChanged();
    }
    wavPath_->setFocus();
}

bool CFilterSetupPage::ViewLog() {
    // Uses the path in the field, even before it is stored. An empty path returns false without
    // asking the desktop to open anything.
    QString path = logPath_->text().trimmed();
    return !path.isEmpty() && QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void CFilterSetupPage::UpdateEnabled() {
    // The log's browse and view buttons are left out, so an existing log can still be opened while
    // logging is off.
    logPath_->setEnabled(log_->isChecked());
    bool wav = wav_->isChecked();
    wavPath_->setEnabled(wav);
    browse_->setEnabled(wav);
    auto_->setEnabled(wav);
    // The test button also serves the beep: with the beep chosen, the path and its two buttons are
    // off but testing is on.
    test_->setEnabled(!none_->isChecked());
}

void CFilterSetupPage::MarkChanged() {
    emit changed();
}

bool CFilterSetupPage::Store() {
    CSettingsKey root;
    if (!root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot)) {
        return false;
    }
    root.WriteString(kKeepSpamCopyValue, keepCopy_->isChecked() ? "1" : "0");
    root.WriteString(kConfirmDeletionsValue, confirm_->isChecked() ? "1" : "0");
    root.WriteString(kSpamLogValue, log_->isChecked() ? "1" : "0");
    // Both paths are stored even when their fields are disabled, so they are back when the log or
    // the sound file is switched on again.
    root.WriteString(kSpamLogPathValue, logPath_->text().toStdString());
    root.WriteString(kSpamSoundValue, wav_->isChecked() ? "2" : beep_->isChecked() ? "1" : "0");
    root.WriteString(kSpamSoundPathValue, wavPath_->text().toStdString());
    return true;
}

QList<QWidget*> CFilterSetupPage::NotChanges() const {
    // Browsing and detecting are not listed, because both can change the path.
    return {test_, view_};
}

} // namespace mornbell::mail
