#pragma once

#include "setup_pages/ui/setup_page.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace mornbell::mail {

// The settings of the mail filters: the spam copy, the confirmation, the
// spam log and the sound played when spam is deleted. Hosted by the setup
// sheet, which calls Store.
class CFilterSetupPage : public setup_pages::SetupPage {
    Q_OBJECT
public:
    explicit CFilterSetupPage(QWidget* parent = nullptr);

    bool Store() override;
    // Testing the sound and viewing the log change nothing.
    QList<QWidget*> NotChanges() const override;
    void AutoDetect();
    // Opens the spam log with the desktop's text editor.
    bool ViewLog();

private:
    void UpdateEnabled();
    void MarkChanged();

    QCheckBox* keepCopy_;
    QCheckBox* confirm_;
    QCheckBox* log_;
    QLineEdit* logPath_;
    QRadioButton* wav_;
    QRadioButton* beep_;
    QRadioButton* none_;
    QLineEdit* wavPath_;
    QPushButton* browse_;
    QPushButton* auto_;
    QPushButton* test_;
    QPushButton* view_;
};

} // namespace mornbell::mail
