#include "mail/ui/mail_sound_setup.h"

#include "common/settings_key.h"
#include "mail/mail_settings.h"
#include "mail/ui/mail_setup_support.h"
#include "platform/sound.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace mornbell::mail {

CMailSoundSetup::CMailSoundSetup(QWidget* parent) : SetupPage(parent) {
    setObjectName("CMailSoundSetup");
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(L(129));
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* group = new QGroupBox(L(127));
    auto* grid = new QGridLayout(group);
    wav_ = new QRadioButton(L(130));
    wav_->setObjectName("wav");
    beep_ = new QRadioButton(L(131));
    beep_->setObjectName("beep");
    none_ = new QRadioButton(L(132));
    none_->setObjectName("none");
    auto* kinds = new QButtonGroup(this);
    for (QRadioButton* r : {wav_, beep_, none_}) {
        kinds->addButton(r);
    }
    grid->addWidget(wav_, 0, 0, 1, 3);
    grid->addWidget(new QLabel(L(133)), 1, 0);
    path_ = new QLineEdit;
    path_->setObjectName("path");
    grid->addWidget(path_, 1, 1, 1, 2);
    browse_ = new QPushButton(L(134));
    auto_ = new QPushButton(L(231));
    auto_->setObjectName("auto");
    test_ = new QPushButton(L(135));
    test_->setObjectName("test");
    auto* row = new QHBoxLayout;
    row->addWidget(browse_);
    row->addWidget(auto_);
    row->addWidget(test_);
    grid->addLayout(row, 2, 1, 1, 2);
    grid->addWidget(beep_, 3, 0, 1, 3);
    grid->addWidget(none_, 4, 0, 1, 3);
    layout->addWidget(group);
    layout->addStretch(1);

    CSettingsKey root;
    root.Open(Hive::CurrentUser, kSettingsRoot);
    long kind = root.IsOpen() ? root.Number(kSoundTypeValue) : 0;
    (kind == 2 ? wav_ : kind == 0 ? beep_ : none_)->setChecked(true);
    if (root.IsOpen()) {
        path_->setText(QString::fromStdString(root.Text(kSoundPathValue)));
    }
    UpdateEnabled();

    for (QRadioButton* r : {wav_, beep_, none_}) {
        connect(r, &QRadioButton::clicked, this, [this] {
            UpdateEnabled();
            MarkChanged();
        });
    }
    connect(path_, &QLineEdit::textEdited, this, &CMailSoundSetup::MarkChanged);
    connect(browse_, &QPushButton::clicked, this, [this] {
        QString filter = QString("%1 (*.wav *.oga *.ogg);;%2 (*)").arg(L(526), L(528));
        QString file = QFileDialog::getOpenFileName(this, QString(), path_->text(), filter);
        if (!file.isEmpty()) {
            path_->setText(file);
            MarkChanged();
        }
    });
    connect(auto_, &QPushButton::clicked, this, &CMailSoundSetup::AutoDetect);
    // Testing never marks the page as changed.
    connect(test_, &QPushButton::clicked, this, [this] {
        if (wav_->isChecked()) {
            platform::ProcessSound().PlayFile(path_->text().toStdString());
        } else {
            platform::ProcessSound().Beep();
        }
    });
}

void CMailSoundSetup::AutoDetect() {
    QString found = ThemeSound("message-new-email");
    if (found.isEmpty()) {
        SetupBoxes().autodetectFailed(this);
    } else {
        path_->setText(found);
        wav_->setChecked(true);
        UpdateEnabled();
        MarkChanged();
    }
    path_->setFocus();
}

void CMailSoundSetup::UpdateEnabled() {
    bool wav = wav_->isChecked();
    path_->setEnabled(wav);
    browse_->setEnabled(wav);
    auto_->setEnabled(wav);
    test_->setEnabled(!none_->isChecked());
}

void CMailSoundSetup::MarkChanged() {
    emit changed();
}

bool CMailSoundSetup::Store() {
    CSettingsKey root;
    if (!root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot)) {
        return false;
    }
    root.WriteString(kSoundTypeValue, wav_->isChecked() ? "2" : beep_->isChecked() ? "0" : "1");
    root.WriteString(kSoundPathValue, path_->text().toStdString());
    return true;
}

QList<QWidget*> CMailSoundSetup::NotChanges() const {
    return {test_};
}

} // namespace mornbell::mail
