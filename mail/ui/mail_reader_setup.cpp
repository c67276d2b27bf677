/*
 * Builds the settings page that chooses what new mail starts, and whether the built-in reader and
 * sender are used. The constructor loads the stored choices before it connects any signal, and
 * Store writes all of them back. Detecting and testing a mail reader is left to DefaultMailReader
 * and StartProgram; both work on the text in the fields, so a program can be tried before it is
 * stored.
 */
#include "mail/ui/mail_reader_setup.h"

#include "common/settings_key.h"
#include "mail/mail_settings.h"
#include "mail/ui/mail_setup_support.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace mornbell::mail {
CMailReaderSetup::CMailReaderSetup(QWidget* parent) : SetupPage(parent) {
    setObjectName("CMailReaderSetup");
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(L(127));
    auto* grid = new QGridLayout(group);
    launch_ = new QRadioButton(L(137));
    launch_->setObjectName("launch");
    prompt_ = new QRadioButton(L(138));
    prompt_->setObjectName("prompt");
    never_ = new QRadioButton(L(139));
    never_->setObjectName("never");
    auto* kinds = new QButtonGroup(this);
    int row = 0;
    // The three choices take rows 0 to 2 and span both columns; row then goes on counting, so the
    // path lands in row 3, the parameters in 4 and the buttons in 5.
    for (QRadioButton* r : {launch_, prompt_, never_}) {
        kinds->addButton(r);
        grid->addWidget(r, row++, 0, 1, 2);
    }
    grid->addWidget(new QLabel(L(140)), row, 0);
    path_ = new QLineEdit;
    path_->setObjectName("path");
    grid->addWidget(path_, row++, 1);
    grid->addWidget(new QLabel(L(815)), row, 0);
    params_ = new QLineEdit;
    params_->setObjectName("params");
    grid->addWidget(params_, row++, 1);
    auto* browse = new QPushButton(L(134));
    auto* autoButton = new QPushButton(L(231));
    auto* test = new QPushButton(L(135));
    // Kept as a member because NotChanges hands this button out.
    test_ = test;
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(browse);
    buttons->addWidget(autoButton);
    buttons->addWidget(test);
    grid->addLayout(buttons, row++, 1);
    layout->addWidget(group);
    ownReader_ = new QCheckBox(L(520));
    ownReader_->setObjectName("ownReader");
    ownSender_ = new QCheckBox(L(1270));
    ownSender_->setObjectName("ownSender");
    noLinks_ = new QCheckBox(L(347));
    noLinks_->setObjectName("noLinks");
    for (QCheckBox* box : {ownReader_, ownSender_, noLinks_}) {
        layout->addWidget(box);
    }
    layout->addStretch(1);

    CSettingsKey root;
    root.Open(Hive::CurrentUser, kSettingsRoot);
    // 2 is launch and 1 is prompt; any other number, or a key that did not open, selects never.
    // Store writes the same numbers.
    long kind = root.IsOpen() ? root.Number(kReaderTypeValue) : 0;
    (kind == 2 ? launch_ : kind == 1 ? prompt_ : never_)->setChecked(true);
    if (root.IsOpen()) {
        path_->setText(QString::fromStdString(root.Text(kReaderPathValue)));
        params_->setText(QString::fromStdString(root.Text(kReaderParamValue)));
        ownReader_->setChecked(root.Number(kOwnReaderValue) != 0);
        ownSender_->setChecked(root.Number(kOwnSenderValue) != 0);
        noLinks_->setChecked(root.Number(kNoLinksValue) != 0);
    }
    UpdateEnabled();

    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
             launch_, prompt_, never_, ownReader_, ownSender_, noLinks_}) {
        // clicked is not emitted by setChecked, so the loading above reports no change.
        connect(b, &QAbstractButton::clicked, this, [this] {
            UpdateEnabled();
            MarkChanged();
        });
    }
    connect(path_, &QLineEdit::textEdited, this, &CMailReaderSetup::MarkChanged);
    connect(params_, &QLineEdit::textEdited, this, &CMailReaderSetup::MarkChanged);
    connect(browse, &QPushButton::clicked, this, [this] {
        QString filter = QString("%1 (*);;%2 (*)").arg(L(527), L(528));
        // The dialog starts at the path now in the field. A cancelled dialog returns an empty
        // name, and the field then stays as it is.
        QString file = QFileDialog::getOpenFileName(this, QString(), path_->text(), filter);
        if (!file.isEmpty()) {
            path_->setText(file);
            MarkChanged();
        }
    });
    connect(autoButton, &QPushButton::clicked, this, &CMailReaderSetup::AutoDetect);
    connect(test, &QPushButton::clicked, this, &CMailReaderSetup::TestReader);
}

// When nothing is found the old path stays and the user is told. A detected path may come with
// quotes around it, which StartProgram removes. setText does not emit textEdited, so the change
// has to be marked by hand.
void CMailReaderSetup::AutoDetect() {
    QString found = DefaultMailReader();
    if (found.isEmpty()) {
        SetupBoxes().autodetectFailed(this);
    } else {
        path_->setText(found);
        MarkChanged();
    }
    path_->setFocus();
}

bool CMailReaderSetup::TestReader() {
    // The question comes up just for the prompt choice; with launch or never selected the program
    // is started at once.
    if (prompt_->isChecked() && !SetupBoxes().askYesNo(this, L(211), L(210))) {
        return false;
    }
    return StartProgram(path_->text(), params_->text());
}

// The link option belongs to the built-in reader. Disabling the box keeps its tick, and Store
// writes that tick either way.
void CMailReaderSetup::UpdateEnabled() {
    noLinks_->setEnabled(ownReader_->isChecked());
}

void CMailReaderSetup::MarkChanged() {
    emit changed();
}

// Returns false with nothing written when the settings key can be neither opened nor created.
bool CMailReaderSetup::Store() {
    CSettingsKey root;
    if (!root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot)) {
        return false;
    }
    // The group holds one choice at a time, so testing two buttons is enough; "0" is what remains
    // for never.
    root.WriteString(kReaderTypeValue, launch_->isChecked()   ? "2"
                                       : prompt_->isChecked() ? "1"
                                                              : "0");
    root.WriteString(kReaderPathValue, path_->text().toStdString());
    root.WriteString(kReaderParamValue, params_->text().toStdString());
    root.WriteString(kOwnReaderValue, ownReader_->isChecked() ? "1" : "0");
    root.WriteString(kOwnSenderValue, ownSender_->isChecked() ? "1" : "0");
    root.WriteString(kNoLinksValue, noLinks_->isChecked() ? "1" : "0");
    return true;
}

QList<QWidget*> CMailReaderSetup::NotChanges() const {
    return {test_};
}

} // namespace mornbell::mail
