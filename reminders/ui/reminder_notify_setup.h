#pragma once

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace mornbell::reminders {

// The settings page of the notification of due reminders: sound, popup,
// repetition and balloon. Hosted by the setup sheet.
class CReminderNotifySetup : public QWidget {
    Q_OBJECT
public:
    explicit CReminderNotifySetup(QWidget* parent = nullptr);

    // Writes every value and greys the Apply button.
    void Apply();
    bool Changed() const { return changed_; }
    QPushButton* ApplyButton() const { return apply_; }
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
    void MarkChanged();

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
    QPushButton* apply_;
    bool changed_ = false;
    bool loading_ = true;
};

} // namespace mornbell::reminders
