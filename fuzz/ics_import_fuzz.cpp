/*
 * Feeds arbitrary bytes to the calendar parser and aborts when a promise about the result fails.
 * Each record read must have a real date and survive the stored form, and the whole list must
 * survive an export and a second import.
 */
#include "reminders/icalendar.h"
#include "reminders/recurrence.h"
#include "reminders/reminder.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace mornbell::reminders;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ParsedIcs parsed = ParseIcs(bytes, 1770000000);
    std::vector<ListedReminder> listed;
    for (const CReminder& r : parsed.records) {
        // Every event read is one the program can store and show.
        if (r.m_stEvent.year < 1950 || r.m_stEvent.year > 2090 || r.m_stEvent.month < 1 ||
            r.m_stEvent.month > 12 || r.m_stEvent.day < 1 ||
            r.m_stEvent.day > DaysInMonth(r.m_stEvent.month, r.m_stEvent.year)) {
            std::abort();
        }
        CReminder again;
        if (DecodeReminder(EncodeReminder(r), again, 0) != ReminderRead::Complete) {
            std::abort();
        }
        listed.push_back({"p.reminder", r, false});
    }
    // What was read is written and read back without a refusal.
    ParsedIcs back = ParseIcs(ExportIcs(listed), 1770000000);
    // Compares how many records come back, not their contents: three read must give three again,
    // and an export the parser reports an error on aborts too.
    if (!back.report.error.empty() || back.records.size() != parsed.records.size()) {
        std::abort();
    }
    return 0;
}
