#pragma once

#include "reminders/reminder_files.h"

#include <QDialog>

#include <ctime>
#include <string>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTimeEdit;

namespace mornbell::reminders {

// Set by the event editor's mobile-settings button; the caller then opens
// the mobile device settings.
extern bool g_openMobileSettings;

// The editor of one event: a new one when g_selectedReminderPath is empty,
// else the event in that file.
class CEventDialog : public QDialog {
    Q_OBJECT
public:
    CEventDialog(ReminderFolders folders, std::time_t now, QWidget* parent = nullptr,
                 const std::string& presetTitle = "", const std::string& presetText = "");

    // False when the file to edit could not be read (the dialog has then
    // been told to close with result 0).
    bool Loaded() const { return loaded_; }
    // Where the event lives after OK.
    const std::string& SavedPath() const { return savedPath_; }

    QDateEdit* DateBox() const { return date_; }
    QTimeEdit* TimeBox() const { return time_; }
    QRadioButton* AllDayRadio() const { return allDay_; }
    QRadioButton* TimeRadio() const { return timed_; }
    QLineEdit* TitleBox() const { return title_; }
    QPlainTextEdit* TextBox() const { return text_; }
    QComboBox* TypeList() const { return type_; }
    QRadioButton* RepeatRadio() const { return repeat_; }
    QRadioButton* NoRepeatRadio() const { return noRepeat_; }
    QComboBox* UnitList() const { return unit_; }
    QCheckBox* EndDateBox() const { return hasEnd_; }
    QDateEdit* EndDate() const { return end_; }
    QRadioButton* RemindRadio() const { return remind_; }
    QRadioButton* NoRemindRadio() const { return noRemind_; }
    QComboBox* Lead1List() const { return lead1_; }
    QComboBox* Lead2List() const { return lead2_; }
    QCheckBox* NotInCalendarBox() const { return notInCalendar_; }
    QCheckBox* ForwardBox() const { return forward_; }

    void accept() override;

private:
    void Build();
    void LoadRecord(const CReminder& r);
    void UpdateEnabled();

    ReminderFolders folders_;
    std::time_t now_;
    std::string editPath_;
    std::string savedPath_;
    bool loaded_ = true;

    QDateEdit* date_;
    QRadioButton* allDay_;
    QRadioButton* timed_;
    QTimeEdit* time_;
    QLineEdit* title_;
    QPlainTextEdit* text_;
    QComboBox* type_;
    QRadioButton* noRepeat_;
    QRadioButton* repeat_;
    QComboBox* every_;
    QComboBox* unit_;
    QCheckBox* hasEnd_;
    QDateEdit* end_;
    QRadioButton* noRemind_;
    QRadioButton* remind_;
    QComboBox* lead1_;
    QComboBox* lead2_;
    QCheckBox* notInCalendar_;
    QCheckBox* forward_;
    QPushButton* mobile_;
};

} // namespace mornbell::reminders
