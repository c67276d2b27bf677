#pragma once

#include "setup_pages/ui/setup_page.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace mornbell::mail {

// The settings page of the mail reader started on new mail and of the
// built-in reader and sender. Hosted by the setup sheet, which calls Store.
class CMailReaderSetup : public setup_pages::SetupPage {
    Q_OBJECT
public:
    explicit CMailReaderSetup(QWidget* parent = nullptr);

    bool Store() override;
    QList<QWidget*> NotChanges() const override;
    void AutoDetect();
    // Asks first when the prompt choice is selected; false when the user
    // said No or nothing could be started.
    bool TestReader();

private:
    void UpdateEnabled();
    void MarkChanged();

    QRadioButton* launch_;
    QRadioButton* prompt_;
    QRadioButton* never_;
    QLineEdit* path_;
    QLineEdit* params_;
    QCheckBox* ownReader_;
    QCheckBox* ownSender_;
    QCheckBox* noLinks_;
    QPushButton* test_ = nullptr;
};

} // namespace mornbell::mail
