/*
 * Turns reminder rows into what a list shows: which rows a view keeps, their order, and the text
 * and picture of each cell. ApplyView copies the kept rows, while the sort functions reorder the
 * caller's vector in place. Both SortAfterRefresh and SortByColumn build on ApplySortPass and
 * finish with MoveDueFirst, so due rows lead whatever the order. What has to last between calls
 * sits in the caller's SortState, which SortByColumn writes and SortAfterRefresh reads. Calendar
 * tests and times of day use local time.
 */
#include "reminders/reminder_view.h"

#include "common/language_table.h"
#include "reminders/recurrence.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace mornbell::reminders {
namespace {

std::tm LocalTm(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// Whole local days as one number, so that "the day after" is + 1 even across a month's end.
long DayOf(std::time_t t) {
    CivilDate d = LocalDateOf(t);
    return DayNumber(d.year, d.month, d.day);
}

// Seconds since midnight; all-day rows count as 23:59 and after timed rows.
long TimeOfDayKey(const ReminderItem& item) {
    if (item.allDay) {
        // This is 86400, one past the 86399 of a row at 23:59:59.
        return 23 * 3600 + 59 * 60 + 60;
    }
    std::tm tm = LocalTm(item.time);
    return tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

} // namespace

int ViewLine(int view) {
    static const int kLines[12] = {1050, 1060, 1061, 1051, 1052, 1053,
                                   1054, 1055, 1056, 1057, 1058, 1059};
    return view < 12 ? kLines[view] : 1000 + (view - 12);
}

std::vector<ReminderItem> ApplyView(const std::vector<ReminderItem>& items, int view,
                                    std::time_t now) {
    if (view == 0) {
        return items;
    }
    std::tm nowTm = LocalTm(now);
    // The month and year views count from this date, not from now: on 31 January view 7 keeps
    // February and view 8 keeps March.
    std::tm tomorrowTm = LocalTm(now + 86400);
    // Saturday 23:59:59 of this week (the week starts on Sunday).
    std::tm endOfWeek = nowTm;
    // The day may run past the month's end, which mktime carries over: Wednesday the 30th gives
    // day 33.
    endOfWeek.tm_mday += 6 - nowTm.tm_wday;
    endOfWeek.tm_hour = 23;
    endOfWeek.tm_min = 59;
    endOfWeek.tm_sec = 59;
    // Lets mktime work out whether summer time holds on that Saturday, which may differ from
    // today.
    endOfWeek.tm_isdst = -1;
    std::time_t weekEnd = std::mktime(&endOfWeek);
    int nextMonth = tomorrowTm.tm_mon == 11 ? 0 : tomorrowTm.tm_mon + 1;
    int nextMonthYear = tomorrowTm.tm_mon == 11 ? tomorrowTm.tm_year + 1 : tomorrowTm.tm_year;
    std::vector<ReminderItem> out;
    for (const ReminderItem& item : items) {
        std::tm t = LocalTm(item.time);
        bool keep = false;
        switch (view) {
        case 1:
            // No lower bound here, nor in views 2 and 6: rows already past are kept too.
            keep = item.time <= now + 30L * 86400;
            break;
        case 2:
            keep = item.time <= now + 60L * 86400;
            break;
        case 4:
            keep = DayOf(item.time) == DayOf(now);
            break;
        case 5:
            keep = DayOf(item.time) == DayOf(now) + 1;
            break;
        case 6:
            keep = item.time < weekEnd;
            break;
        case 7:
            keep = t.tm_year == tomorrowTm.tm_year && t.tm_mon == tomorrowTm.tm_mon;
            break;
        case 8:
            keep = t.tm_year == nextMonthYear && t.tm_mon == nextMonth;
            break;
        case 9:
            keep = t.tm_year == tomorrowTm.tm_year;
            break;
        case 10:
            keep = t.tm_year == tomorrowTm.tm_year + 1;
            break;
        default:
            keep = view >= 12 && item.type == view - 12;
            break;
        }
        if (keep) {
            out.push_back(item);
        }
    }
    return out;
}

void ApplySortPass(std::vector<ReminderItem>& items, SortPass pass, bool descending) {
    // Each row's key is taken once and positions are sorted, not rows: the
    // same stable order, without a language lookup or a local time on every
    // comparison and without moving whole rows about.
    std::vector<size_t> order(items.size());
    std::iota(order.begin(), order.end(), size_t{0});
    auto sortBy = [&](const auto& keyOf) {
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            // Descending swaps the operands instead of reversing the result, so equal rows keep
            // their order in both directions.
            return descending ? keyOf(b) < keyOf(a) : keyOf(a) < keyOf(b);
        });
    };
    switch (pass) {
    case SortPass::TypeName: {
        std::vector<std::string> keys;
        keys.reserve(items.size());
        for (const ReminderItem& item : items) {
            // Sorts by the shown name, so the order changes with the language; a type out of range
            // has an empty name and comes first when ascending.
            keys.push_back(TypeCellText(item));
        }
        sortBy([&](size_t i) -> const std::string& { return keys[i]; });
        break;
    }
    case SortPass::TimeOfDay: {
        std::vector<long> keys;
        keys.reserve(items.size());
        for (const ReminderItem& item : items) {
            keys.push_back(TimeOfDayKey(item));
        }
        sortBy([&](size_t i) { return keys[i]; });
        break;
    }
    case SortPass::Title:
        sortBy([&](size_t i) -> const std::string& { return items[i].title; });
        break;
    case SortPass::Date:
        sortBy([&](size_t i) { return items[i].time; });
        break;
    }
    std::vector<ReminderItem> sorted;
    sorted.reserve(items.size());
    for (size_t i : order) {
        // Each position occurs once in the order, so no row is moved from twice.
        sorted.push_back(std::move(items[i]));
    }
    items.swap(sorted);
}

void MoveDueFirst(std::vector<ReminderItem>& items) {
    std::stable_partition(items.begin(), items.end(),
                          [](const ReminderItem& item) { return item.due; });
}

void SortAfterRefresh(std::vector<ReminderItem>& items, const SortState& state) {
    // As each pass is stable, the last one decides and earlier ones only break ties: with mode
    // Title, rows of equal title stay in date order, then by time of day.
    for (SortPass pass :
         {SortPass::TypeName, SortPass::TimeOfDay, SortPass::Title, SortPass::Date, state.mode}) {
        ApplySortPass(items, pass, state.descending[static_cast<int>(pass)]);
    }
    MoveDueFirst(items);
}

void SortByColumn(std::vector<ReminderItem>& items, SortState& state, int column) {
    SortPass pass;
    switch (column) {
    case 0:
    // Columns 0 and 4 share one direction: a click on one, then on the other, reverses the order.
    case 4:
        pass = SortPass::TypeName;
        break;
    case 1:
        pass = SortPass::Date;
        break;
    case 2:
        pass = SortPass::TimeOfDay;
        break;
    case 3:
        pass = SortPass::Title;
        break;
    default:
        // Returns before the state is touched, so mode and directions stay as they were.
        MoveDueFirst(items);
        return;
    }
    state.mode = pass;
    // One pass only, so equal rows keep the order they had before the click.
    bool& descending = state.descending[static_cast<int>(pass)];
    // The first click sorts ascending, the next one descending.
    ApplySortPass(items, pass, descending);
    descending = !descending;
    MoveDueFirst(items);
}

std::string DateCellText(const ReminderItem& item) {
    std::tm t = LocalTm(item.time);
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s %2d, %d", Lang(249 + t.tm_mon + 1).c_str(), t.tm_mday,
                  t.tm_year + 1900);
    return buf;
}

std::string TypeCellText(const ReminderItem& item) {
    return item.type >= 0 && item.type < kEventTypeCount ? Lang(1000 + item.type) : "";
}

std::string ExtraCellText(const ReminderItem& item) {
    if (!item.due) {
        return Lang(1049);
    }
    return Lang(item.late ? 1048 : 1047);
}

int RowIconSlot(const ReminderItem& item) {
    // Being due outranks the type; slots 0 and 6 do not occur in the table below, so they mark due
    // rows only.
    if (item.due) {
        return item.late ? 6 : 0;
    }
    static const int kSlots[kEventTypeCount] = {10, 5,  24, 2,  12, 3,  13, 14, 22, 9,
                                                15, 20, 7,  18, 27, 19, 4,  11, 1,  8,
                                                17, 21, 23, 16, 26, 18, 25, 28};
    // An unknown type gets slot 1, which type 18 uses as well.
    return item.type >= 0 && item.type < kEventTypeCount ? kSlots[item.type] : 1;
}

std::string TimeLeftText(std::time_t eventTime, std::time_t now) {
    // An event exactly at now counts as started, with all four numbers 0.
    bool future = eventTime > now;
    long long diff = future ? eventTime - now : now - eventTime;
    // A diff of 93784 gives 1 day, 2 hours, 3 minutes and 4 seconds.
    int days = static_cast<int>(diff / 86400);
    int hours = static_cast<int>(diff % 86400 / 3600);
    int minutes = static_cast<int>(diff % 3600 / 60);
    int seconds = static_cast<int>(diff % 60);
    return FillNumbers(Lang(future ? 473 : 474), {days, hours, minutes, seconds});
}

std::string FillNumbers(const std::string& format, std::initializer_list<int> numbers) {
    // The text comes from a language file: only "%d", "%%" and "\\n" are
    // understood, so no other placeholder can read what is not there.
    std::string out;
    auto next = numbers.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        // Once the numbers run out, "%d" is copied as it stands, and surplus numbers are ignored:
        // "%d%% of %d" with {5} gives "5% of %d".
        if (c == '%' && i + 1 < format.size() && format[i + 1] == 'd' && next != numbers.end()) {
            out += std::to_string(*next++);
            ++i;
        } else if (c == '%' && i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            ++i;
        } else if (c == '\\' && i + 1 < format.size() && format[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace mornbell::reminders
