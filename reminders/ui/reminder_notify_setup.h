#pragma once

#include "setup_pages/ui/setup_page.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace mornbell::reminders {

// The settings page of the notification of due reminders: sound, popup,
// repetition and balloon. Hosted by the setup sheet.
class CReminderNotifySetup : public setup_pages::SetupPage {
    Q_OBJECT
public:
    explicit CReminderNotifySetup(QWidget* parent = nullptr);

    // Writes every value.
    bool Store() override;
    // Testing the sound changes nothing.
    QList<QWidget*> NotChanges() const override;
    QRadioButton* WavRadio() const { return wav_; }
    QRadioButton* BeepRadio() const { return beep_; }
    QRadioButton* RepeatRadio() const { return repeat_; }
    QLineEdit* SecondsBox() const { return seconds_; }
    QLineEdit* PathBox() const { return path_; }
    QCheckBox* PopupBox() const { return popup_; }
    QCheckBox* BalloonBox() const { return balloon_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateEnabled();

    QRadioButton* wav_;
    QRadioButton* beep_;
    QRadioButton* none_;
    QLineEdit* path_;
    QPushButton* auto_;
    QPushButton* browse_;
    QPushButton* test_;
    QCheckBox* popup_;
    QRadioButton* once_;
    QRadioButton* repeat_;
    QLineEdit* seconds_;
    QCheckBox* balloon_;
};

} // namespace mornbell::reminders
