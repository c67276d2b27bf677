#pragma once

#include "reminders/event_input.h"
#include "reminders/reminder_files.h"
#include "reminders/repeat_unit.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <string>

namespace mornbell::bench {

// The anchor of the reminder benchmarks, what cat does: list the folder,
// then open, read and close each file. Returns the bytes read.
inline size_t ReadAllRaw(const std::string& folder) {
    size_t total = 0;
    char buf[65536];
    for (const std::string& path : reminders::ListReminderFiles(folder)) {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) {
            total += static_cast<size_t>(n);
        }
        close(fd);
    }
    return total;
}

// Event number i of a benchmark folder: dates spread over 400 days from
// `firstDay` days after now, every kind of lead, unit and type; with
// `secondLead` every other event has a second lead.
inline reminders::EventInput BenchEvent(int i, std::time_t now, int firstDay, bool secondLead) {
    using namespace reminders;
    EventInput in;
    std::time_t when = now + (i % 400 + firstDay) * 86400L;
    std::tm tm{};
    localtime_r(&when, &tm);
    in.year = tm.tm_year + 1900;
    in.month = tm.tm_mon + 1;
    in.day = tm.tm_mday;
    in.allDay = i % 3 == 0;
    in.hour = i % 24;
    in.minute = i % 60;
    in.title = "Event number " + std::to_string(i);
    in.description = std::string(40 + i % 200, 'd');
    in.repeat = i % 4 == 0;
    in.repeatUnit = kRepeatUnitTable[i % kRepeatUnitCount].stored;
    in.lead1 = kLeadTexts[i % 18];
    in.lead2 = secondLead && i % 2 != 0 ? kLeadTexts[(i + 5) % 18] : kNoLeadText;
    in.type = i % kEventTypeCount;
    return in;
}

} // namespace mornbell::bench
