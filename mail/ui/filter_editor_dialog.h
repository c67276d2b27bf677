#pragma once

#include "mail/filter_editor.h"
#include "mail/spam_filter.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimeEdit;

namespace mornbell::mail {

// The boxes of the editor; tests replace them so that nothing waits.
struct FilterEditorBoxes {
    // The stored device is not in the device table.
    std::function<void(QWidget* parent, const QString& device)> missingDevice;
    // The filter text is very short: true goes on.
    std::function<bool(QWidget* parent)> confirmShortText;
    // Body filters need bodies downloaded (may be switched off by the user).
    std::function<void(QWidget* parent)> bodyInfo;
    // Splitting needs a length on the device page.
    std::function<void(QWidget* parent)> splitInfo;
    // Filtering is off: true switches it on.
    std::function<bool(QWidget* parent)> enableFiltering;
    // A number of the forwarding options out of its range.
    std::function<void(QWidget* parent, const QString& text)> outOfRange;
    // Shows a local page (the message's header block or body).
    std::function<void(QWidget* parent, const std::string& pagePath)> showPage;
};
FilterEditorBoxes& FilterEditorPrompts();

// The forwarding options of a filter: splitting, the message limit, the
// original form and the excerpt around a text.
class CFilterForwardOptionsDialog : public QDialog {
    Q_OBJECT
public:
    CFilterForwardOptionsDialog(const CSpamFilter& filter, QWidget* parent = nullptr);
    // Copies the shown values into the filter's fields 6 to 14.
    void TakeInto(CSpamFilter& filter) const;
    void accept() override;

    QCheckBox* SplitBox() const { return split_; }
    QSpinBox* LimitField() const { return limit_; }
    QCheckBox* OriginalFormBox() const { return original_; }
    QCheckBox* ExcerptBox() const { return excerptOnly_; }
    QSpinBox* BeforeField() const { return before_; }
    QSpinBox* AfterField() const { return after_; }
    QLineEdit* ExcerptField() const { return excerpt_; }
    QCheckBox* ExcerptCaseBox() const { return excerptCase_; }
    QCheckBox* EveryOccurrenceBox() const { return every_; }

private:
    void UpdateEnabled();
    QCheckBox* split_;
    QSpinBox* limit_;
    QCheckBox* original_;
    QCheckBox* excerptOnly_;
    QSpinBox* before_;
    QSpinBox* after_;
    QLineEdit* excerpt_;
    QCheckBox* excerptCase_;
    QCheckBox* every_;
};

// The text of an automatic reply and its two questions.
class CFilterReplyOptionsDialog : public QDialog {
    Q_OBJECT
public:
    CFilterReplyOptionsDialog(const CSpamFilter& filter, QWidget* parent = nullptr);
    void TakeInto(CSpamFilter& filter) const;

    QPlainTextEdit* ReplyField() const { return text_; }
    QCheckBox* ConfirmBox() const { return confirm_; }
    QCheckBox* ReportBox() const { return report_; }

private:
    QPlainTextEdit* text_;
    QCheckBox* confirm_;
    QCheckBox* report_;
};

// When the filter is not used: a quiet time of day and weekdays.
class CFilterScheduleDialog : public QDialog {
    Q_OBJECT
public:
    CFilterScheduleDialog(const CSpamFilter& filter, QWidget* parent = nullptr);
    void TakeInto(CSpamFilter& filter) const;

    QRadioButton* AllHoursButton() const { return allHours_; }
    QRadioButton* QuietHoursButton() const { return quietHours_; }
    QTimeEdit* FromField() const { return from_; }
    QTimeEdit* UntilField() const { return until_; }
    QLabel* NextDayLabel() const { return nextDay_; }
    QCheckBox* DaysBox() const { return days_; }
    // Sunday first.
    QCheckBox* DayBox(int weekday) const { return day_[weekday]; }

private:
    void UpdateEnabled();
    void UpdateNextDay();
    QRadioButton* allHours_;
    QRadioButton* quietHours_;
    QTimeEdit* from_;
    QTimeEdit* until_;
    QLabel* nextDay_;
    QCheckBox* days_;
    QCheckBox* day_[7];
};

// One filter: its text, the part of the message searched, and what is done
// with a match; the option windows keep their values while it is open.
class CFilterEditorDialog : public QDialog {
    Q_OBJECT
public:
    CFilterEditorDialog(const CSpamFilter& filter, FilterSource source,
                        std::vector<std::string> devices, std::string htmlFolder,
                        QWidget* parent = nullptr);

    // The filter as the window shows it (valid after OK).
    const CSpamFilter& Result() const { return edited_; }
    void accept() override;

    QLineEdit* TextField() const { return text_; }
    QCheckBox* CaseBox() const { return case_; }
    QRadioButton* FieldButton(int field) const { return field_[field - 1]; }
    QRadioButton* ActionButton(int action) const { return action_[action - 1]; }
    QComboBox* DeviceList() const { return device_; }
    QPushButton* ForwardOptionsButton() const { return forwardOptions_; }
    QPushButton* ReplyOptionsButton() const { return replyOptions_; }
    QPushButton* ScheduleButton() const { return schedule_; }
    QPushButton* ViewHeaderButton() const { return viewHeader_; }
    QPushButton* ViewBodyButton() const { return viewBody_; }
    QPushButton* OkButton() const { return ok_; }

    // The option windows, run modally; their OK keeps what they show.
    void RunForwardOptions();
    void RunReplyOptions();
    void RunSchedule();

private:
    void ActionClicked(int action);
    void FieldClicked(int field);
    void ShowText(const std::string& text, int field);

    CSpamFilter edited_;
    FilterSource source_;
    std::vector<std::string> devices_;
    std::string htmlFolder_;
    QLineEdit* text_;
    QCheckBox* case_;
    QRadioButton* field_[5];
    QRadioButton* action_[4];
    QComboBox* device_;
    QPushButton* forwardOptions_;
    QPushButton* replyOptions_;
    QPushButton* schedule_;
    QPushButton* viewHeader_;
    QPushButton* viewBody_;
    QPushButton* ok_;
};

// Opens the editor for a filter file, or a new filter when `path` is empty,
// and saves it (a new one under a new name); true when a filter was saved.
bool EditFilterFile(QWidget* parent, const std::string& dataFolder, const std::string& path,
                    const std::vector<std::string>& devices);
// Makes a new filter from a message's texts; true when it was saved.
bool NewFilterFromMessage(QWidget* parent, const std::string& dataFolder,
                          const FilterSource& source, const std::vector<std::string>& devices);

} // namespace mornbell::mail
