#pragma once

#include "setup_pages/ui/setup_page.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace mornbell::reminders {

// "Notification of events.": what the engine does on a day with events but
// no due reminders. It shows what the engine does now, so an absent value
// shows as the engine reads it: off, and 0 seconds.
class CEventNotifySetup : public setup_pages::SetupPage {
    Q_OBJECT
public:
    explicit CEventNotifySetup(QWidget* parent = nullptr);

    bool Store() override;

    QCheckBox* FlashBox() const { return flash_; }
    QCheckBox* BalloonBox() const { return balloon_; }
    QRadioButton* OnceRadio() const { return once_; }
    QRadioButton* RepeatRadio() const { return repeat_; }
    QLineEdit* SecondsField() const { return seconds_; }

private:
    void UpdateEnabled();

    QCheckBox* flash_;
    QCheckBox* balloon_;
    QRadioButton* once_;
    QRadioButton* repeat_;
    QLineEdit* seconds_;
};

} // namespace mornbell::reminders
