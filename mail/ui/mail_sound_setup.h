#pragma once

#include "setup_pages/ui/setup_page.h"

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace mornbell::mail {

// The settings page of the default new-mail sound. Hosted by the setup
// sheet, which calls Store.
class CMailSoundSetup : public setup_pages::SetupPage {
    Q_OBJECT
public:
    explicit CMailSoundSetup(QWidget* parent = nullptr);

    bool Store() override;
    QList<QWidget*> NotChanges() const override;
    // What Auto does (also for tests).
    void AutoDetect();

private:
    void UpdateEnabled();
    void MarkChanged();

    QRadioButton* wav_;
    QRadioButton* beep_;
    QRadioButton* none_;
    QLineEdit* path_;
    QPushButton* browse_;
    QPushButton* auto_;
    QPushButton* test_;
};

} // namespace mornbell::mail
