/*
 * Builds the rows that the reminder page and the due list show from a record. MakeReminderItem
 * fills in what the record itself tells, including the text from RepeatDescription.
 */
#include "reminders/reminder_item.h"

#include "common/language_table.h"
#include "reminders/display_text.h"
#include "reminders/recurrence.h"

namespace mornbell::reminders {

std::vector<ReminderItem> g_dueList;

// Drops full stops and lowers ASCII capitals, so "2" and "Weeks." become "2 weeks".
std::string RepeatDescription(const CReminder& record) {
    std::string text = record.m_bRepeat != 0 ? DisplayRecordText(record.m_strEvery) + " " +
                                                   DisplayRecordText(record.m_strRepeatUnit)
                                             : Lang(63);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '.') {
            continue;
        }
        // Only ASCII letters change case: the bytes of other letters are
        // parts of UTF-8 sequences.
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return out;
}

// Leaves due, late, kind and damaged at their defaults; the engine sets them afterwards.
ReminderItem MakeReminderItem(const std::string& path, const CReminder& record) {
    ReminderItem item;
    item.path = path;
    item.allDay = record.m_bAllDay != 0;
    item.time = EventMoment(record);
    item.title = record.m_strTitle;
    item.type = record.m_nType;
    item.repeat = record.m_bRepeat != 0;
    item.repeatText = RepeatDescription(record);
    return item;
}

} // namespace mornbell::reminders
