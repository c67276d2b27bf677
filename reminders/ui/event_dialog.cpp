/*
 * Lets the user enter a new event or change a stored one, and saves it as a reminder record. The
 * constructor builds the widgets, then either loads the record named by g_selectedReminderPath or
 * fills in defaults, and only then limits the date range. The lists show translated text but carry
 * the stored text as item data, which is what loading and saving go by. On OK, accept gathers the
 * widgets into an EventInput, has a record built and saved, and passes the new path on through
 * g_selectedReminderPath.
 */
#include "reminders/ui/event_dialog.h"
#include "common/ui/lang_text.h"

#include "common/language_table.h"
#include "common/own_lines.h"
#include "platform/ui/message_box.h"
#include "reminders/event_input.h"
#include "reminders/reminder_actions.h"
#include "reminders/repeat_unit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace mornbell::reminders {

// Set when the dialog closes by its mobile button, so that this can be told from a plain cancel;
// the dialog itself never sets it back to false.
bool g_openMobileSettings = false;

namespace {

// The language line of the unit word of lead text k.
QString LeadEntry(int k) {
    const std::string lead = kLeadTexts[k];
    // stoi reads the leading digits only and throws if there are none, so each lead text must
    // begin with a number.
    int number = std::stoi(lead);
    int line = lead.find("minute") != std::string::npos ? 472
               : lead.find("hour") != std::string::npos ? (number == 1 ? 470 : 471)
                                                        : (number == 1 ? 72 : 73);
    return QString::number(number) + " " + L(line);
}

void FillLeads(QComboBox* list, bool withNone) {
    // Only the second lead can be absent. Its entry comes first, so it is also the one selected if
    // nothing else is chosen.
    if (withNone) {
        list->addItem(kNoLeadText, QString(kNoLeadText));
    }
    // The count is fixed here and must not exceed the entries of kLeadTexts.
    for (int k = 0; k < 18; ++k) {
        list->addItem(LeadEntry(k), QString(kLeadTexts[k]));
    }
}

// The first entry that begins, ignoring case, with `text`; unchanged when none.
void SelectStartingWith(QComboBox* list, const QString& text) {
    // Every text starts with the empty string, so without this the first entry would be chosen.
    if (text.isEmpty()) {
        return;
    }
    for (int i = 0; i < list->count(); ++i) {
        if (list->itemText(i).startsWith(text, Qt::CaseInsensitive)) {
            list->setCurrentIndex(i);
            return;
        }
    }
}

// Looks for the item data, not the visible text, so it works in any language. Data that no entry
// carries leaves the selection alone.
void SelectData(QComboBox* list, const QString& data) {
    int i = list->findData(data);
    if (i >= 0) {
        list->setCurrentIndex(i);
    }
}

// Converts in local time; tm counts years from 1900 and months from 0, so 124 and 0 stand for
// January 2024.
QDate ToDate(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

} // namespace

// A selected path means editing and an empty one a new event. The path is copied, so a later
// change of the global does not redirect the save.
CEventDialog::CEventDialog(ReminderFolders folders, std::time_t now, QWidget* parent,
                           const std::string& presetTitle, const std::string& presetText)
    : QDialog(parent), folders_(std::move(folders)), now_(now), editPath_(g_selectedReminderPath) {
    setObjectName("CEventDialog");
    Build();
    QDate today = ToDate(now_);
    QDate earliest = today;
    if (!editPath_.empty()) {
        setWindowTitle(L(18));
        CReminder r;
        if (!LoadReminder(editPath_, r)) {
            platform::ShowMessageBox(OwnText(kLineCannotOpenReminder), Lang(46), 16, parent);
            // The dialog is not on screen yet, so done(0) alone would not keep a later exec() from
            // showing it; loaded_ keeps the failure on record.
            loaded_ = false;
            done(0);
            return;
        }
        LoadRecord(r);
        // A stored date before today stays as it is: the range starts there,
        // so saving never moves a past event.
        earliest = std::min(today, date_->date());
    } else {
        setWindowTitle(L(17));
        SelectData(type_, QString::number(kOtherType));
        noRepeat_->setChecked(true);
        // An index into kRepeatUnitTable, the fifth entry; changing the order of that table
        // changes this default.
        unit_->setCurrentIndex(4);
        remind_->setChecked(true);
        lead1_->setCurrentIndex(0);
        bool preset = !presetTitle.empty() || !presetText.empty();
        // An event started with a given title or text gets one reminder only, any other new event
        // a second one at 5 days. That text must match a kLeadTexts entry exactly, or the list
        // stays on its first entry, no second lead.
        SelectData(lead2_, preset ? QString(kNoLeadText) : QString("5 days"));
        title_->setText(QString::fromStdString(presetTitle));
        text_->setPlainText(QString::fromStdString(presetText));
        allDay_->setChecked(true);
        date_->setDate(today);
    }
    // The limits come after the date: with today as the minimum, a past date would have been moved
    // forward. If today is 10 May and the event was on 3 May, the range starts on 3 May and the
    // date stays.
    QDate keep = date_->date();
    date_->setDateRange(earliest, today.addYears(20));
    date_->setDate(keep);
    // The widgets were set from code, which emits no clicked signal, so the enabled states are
    // brought in line here.
    UpdateEnabled();
}

// Creates the widgets, the layout and the connections but chooses no event values; the constructor
// or LoadRecord does that afterwards.
void CEventDialog::Build() {
    auto* layout = new QVBoxLayout(this);
    auto* top = new QGridLayout;
    top->addWidget(new QLabel(L(32)), 0, 0);
    date_ = new QDateEdit;
    date_->setObjectName("EventDate");
    date_->setCalendarPopup(true);
    top->addWidget(date_, 0, 1);
    allDay_ = new QRadioButton(L(245));
    timed_ = new QRadioButton(L(246));
    // The group makes the two buttons exclude each other, independent of the other radio buttons
    // in the dialog.
    auto* dayGroup = new QButtonGroup(this);
    dayGroup->addButton(allDay_);
    dayGroup->addButton(timed_);
    time_ = new QTimeEdit;
    time_->setObjectName("EventTime");
    time_->setDisplayFormat("HH:mm:ss");
    top->addWidget(allDay_, 1, 0);
    auto* timeRow = new QHBoxLayout;
    timeRow->addWidget(timed_);
    timeRow->addWidget(time_);
    top->addLayout(timeRow, 1, 1);
    top->addWidget(new QLabel(L(36)), 2, 0, 1, 2);
    title_ = new QLineEdit;
    title_->setObjectName("EventTitle");
    top->addWidget(title_, 3, 0, 1, 2);
    top->addWidget(new QLabel(L(33)), 4, 0, 1, 2);
    text_ = new QPlainTextEdit;
    text_->setObjectName("EventText");
    text_->setMinimumHeight(70);
    top->addWidget(text_, 5, 0, 1, 2);
    top->addWidget(new QLabel(L(1040)), 6, 0);
    type_ = new QComboBox;
    type_->setObjectName("EventType");
    std::vector<std::pair<QString, int>> types;
    for (int i = 0; i < kEventTypeCount; ++i) {
        types.emplace_back(L(1000 + i), i);
    }
    // Sorted by the translated name, so the row says nothing about the type; the type number
    // travels as item data.
    std::sort(types.begin(), types.end(),
              [](const auto& a, const auto& b) { return a.first.localeAwareCompare(b.first) < 0; });
    for (const auto& [text, index] : types) {
        // Stored as text because SelectData searches for a QString; accept turns it back into a
        // number.
        type_->addItem(text, QString::number(index));
    }
    top->addWidget(type_, 6, 1);
    layout->addLayout(top);

    auto* repeating = new QGroupBox(L(34));
    auto* rep = new QGridLayout(repeating);
    noRepeat_ = new QRadioButton(L(37));
    repeat_ = new QRadioButton(L(38));
    auto* repGroup = new QButtonGroup(this);
    repGroup->addButton(noRepeat_);
    repGroup->addButton(repeat_);
    every_ = new QComboBox;
    // The list has this one entry, so picking it does no more than switch repeating on.
    every_->addItem(L(kEveryLine), QString(kEveryText));
    unit_ = new QComboBox;
    unit_->setObjectName("RepeatUnit");
    for (const RepeatUnit& unit : kRepeatUnitTable) {
        unit_->addItem(L(unit.line), QString(unit.stored));
    }
    hasEnd_ = new QCheckBox(L(665));
    end_ = new QDateEdit;
    end_->setCalendarPopup(true);
    end_->setDate(QDate::currentDate());
    rep->addWidget(noRepeat_, 0, 0, 1, 3);
    rep->addWidget(repeat_, 1, 0);
    rep->addWidget(every_, 1, 1);
    rep->addWidget(unit_, 1, 2);
    rep->addWidget(hasEnd_, 2, 1);
    rep->addWidget(end_, 2, 2);
    layout->addWidget(repeating);

    auto* reminders = new QGroupBox(L(35));
    auto* rem = new QGridLayout(reminders);
    noRemind_ = new QRadioButton(L(39));
    remind_ = new QRadioButton(L(40));
    auto* remGroup = new QButtonGroup(this);
    remGroup->addButton(noRemind_);
    remGroup->addButton(remind_);
    lead1_ = new QComboBox;
    lead1_->setObjectName("Lead1");
    FillLeads(lead1_, false);
    lead2_ = new QComboBox;
    lead2_->setObjectName("Lead2");
    FillLeads(lead2_, true);
    rem->addWidget(noRemind_, 0, 0, 1, 4);
    rem->addWidget(remind_, 1, 0);
    rem->addWidget(lead1_, 1, 1);
    rem->addWidget(new QLabel(L(41)), 1, 2);
    rem->addWidget(lead2_, 1, 3);
    rem->addWidget(new QLabel(L(42)), 1, 4);
    layout->addWidget(reminders);

    notInCalendar_ = new QCheckBox(L(277));
    forward_ = new QCheckBox(L(481));
    mobile_ = new QPushButton(L(482));
    layout->addWidget(notInCalendar_);
    layout->addWidget(forward_);
    layout->addWidget(mobile_, 0, Qt::AlignLeft);
    auto* buttons = new QDialogButtonBox;
    buttons->addButton(L(50), QDialogButtonBox::AcceptRole)->setObjectName("EventOk");
    buttons->addButton(L(51), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CEventDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Choosing a unit implies that the event repeats. setChecked does not emit clicked, so
    // UpdateEnabled has to be called here.
    auto chooseRepeat = [this] {
        repeat_->setChecked(true);
        UpdateEnabled();
    };
    // activated is emitted for choices by the user only. With currentIndexChanged, loading a
    // record that does not repeat could switch repeating on.
    connect(every_, &QComboBox::activated, this, chooseRepeat);
    connect(unit_, &QComboBox::activated, this, chooseRepeat);
    auto chooseRemind = [this] {
        remind_->setChecked(true);
        UpdateEnabled();
    };
    connect(lead1_, &QComboBox::activated, this, chooseRemind);
    connect(lead2_, &QComboBox::activated, this, chooseRemind);
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
             allDay_, timed_, noRepeat_, repeat_, noRemind_, remind_, hasEnd_}) {
        connect(b, &QAbstractButton::clicked, this, &CEventDialog::UpdateEnabled);
    }
    connect(mobile_, &QPushButton::clicked, this, [this] {
        // The flag is set before the dialog closes, so it is there when exec() returns. The input
        // is dropped, as with Cancel.
        g_openMobileSettings = true;
        reject();
    });
}

// Copies the record into the widgets. It runs before the date range is set, so a past date is
// taken as it is.
void CEventDialog::LoadRecord(const CReminder& r) {
    date_->setDate(QDate(r.m_stEvent.year, r.m_stEvent.month, r.m_stEvent.day));
    title_->setText(QString::fromStdString(r.m_strTitle));
    text_->setPlainText(QString::fromStdString(r.m_strDescription));
    notInCalendar_->setChecked(r.m_bNotInCalendar != 0);
    SelectStartingWith(type_, QString::fromStdString(Lang(1000 + r.m_nType)));
    hasEnd_->setChecked(r.m_bHasEndDate != 0);
    if (r.m_bHasEndDate != 0) {
        // Without an end date the field keeps the current day that Build gave it.
        end_->setDate(ToDate(r.m_tEndDate));
    }
    if (r.m_bAllDay != 0) {
        allDay_->setChecked(true);
    } else {
        // The time is filled in for timed events only; for all-day events the field keeps its
        // initial value.
        timed_->setChecked(true);
        time_->setTime(QTime(r.m_stEvent.hour, r.m_stEvent.minute, r.m_stEvent.second));
    }
    // Entries are matched by the stored canonical text; a text of no entry
    // leaves its list as it is.
    SelectData(every_, QString::fromStdString(r.m_strEvery));
    SelectData(unit_, QString::fromStdString(r.m_strRepeatUnit));
    SelectData(lead1_, QString::fromStdString(r.m_strLead1));
    SelectData(lead2_, QString::fromStdString(r.m_strLead2));
    (r.m_bRepeat != 0 ? repeat_ : noRepeat_)->setChecked(true);
    (r.m_bRemind != 0 ? remind_ : noRemind_)->setChecked(true);
    forward_->setChecked(r.m_bForward != 0);
}

// Disables fields that have no effect at present but does not clear them, so switching back brings
// the earlier input up again. The end date needs both repeating and its own check box.
void CEventDialog::UpdateEnabled() {
    time_->setEnabled(timed_->isChecked());
    forward_->setEnabled(remind_->isChecked());
    hasEnd_->setEnabled(repeat_->isChecked());
    end_->setEnabled(repeat_->isChecked() && hasEnd_->isChecked());
}

// Replaces the plain closing of the dialog: it closes only once the event has been saved.
void CEventDialog::accept() {
    EventInput in;
    QDate d = date_->date();
    in.year = d.year();
    in.month = d.month();
    in.day = d.day();
    // Derived from the timed button, so the event is an all-day one if neither button is checked.
    in.allDay = !timed_->isChecked();
    QTime t = time_->time();
    in.hour = t.hour();
    in.minute = t.minute();
    in.second = t.second();
    in.title = title_->text().toStdString();
    in.description = text_->toPlainText().toStdString();
    in.type = type_->currentData().toString().toInt();
    // Values of disabled fields are passed on too: an end date may still be checked while repeat
    // is false, so BuildEventRecord gets both flags.
    in.repeat = repeat_->isChecked();
    in.repeatUnit = unit_->currentData().toString().toStdString();
    in.hasEndDate = hasEnd_->isChecked();
    QDate e = end_->date();
    in.endYear = e.year();
    in.endMonth = e.month();
    in.endDay = e.day();
    in.remind = remind_->isChecked();
    // The stored text comes from the item data; the visible text is translated and would not be
    // found again by LoadRecord.
    in.lead1 = lead1_->currentData().toString().toStdString();
    in.lead2 = lead2_->currentData().toString().toStdString();
    in.forward = forward_->isChecked();
    in.notInCalendar = notInCalendar_->isChecked();
    CReminder record = BuildEventRecord(in, now_);
    // An empty editPath_ marks a new event, otherwise it names the event being replaced.
    EventSave result = SaveEventRecord(folders_, editPath_, record);
    if (!result.saved) {
        // The old event is untouched; the dialog stays open with the input.
        platform::ShowMessageBox(OwnText(kLineEventNotSaved, {result.error}), Lang(46), 16, this);
        return;
    }
    // Saved and yet an error: the new record is there, so the user is told and the dialog still
    // closes as accepted.
    if (!result.error.empty()) {
        platform::ShowMessageBox(OwnText(kLineDeleteError), Lang(46), 16, this);
    }
    savedPath_ = result.path;
    // The saved file may have another path than the one edited, so the selection has to follow it.
    g_selectedReminderPath = result.path;
    QDialog::accept();
}

} // namespace mornbell::reminders
