#include "reminders/recurrence.h"
#include "reminders/reminder.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace mornbell;
using namespace mornbell::reminders;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CReminder record;
    DecodeReminder(bytes, record, 1000000000);
    // Whatever was read survives a write and a second read unchanged.
    CReminder again;
    if (DecodeReminder(EncodeReminder(record), again, 0) != ReminderRead::Complete) {
        std::abort();
    }
    record.m_fVersion = kReminderVersion;
    if (!(again == record)) {
        std::abort();
    }
    // The date rules must end on any stored date.
    DaysLeft(record.m_stEvent, 1000000000);
    long steps = 0;
    ExpandOccurrences(record, "p", record.m_stEvent.year + 1,
                      [&steps](const std::string&, int, int, int) { ++steps; });
    RollForward(record);
    return 0;
}
