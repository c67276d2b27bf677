#pragma once

#include "reminders/reminder_item.h"

#include <array>
#include <ctime>
#include <initializer_list>
#include <string>
#include <vector>

namespace mornbell::reminders {

inline constexpr int kViewCount = 40;
// Language line of each entry of the view list.
int ViewLine(int view);
// The rows a view keeps, in their order (view 0 keeps all).
std::vector<ReminderItem> ApplyView(const std::vector<ReminderItem>& items, int view,
                                    std::time_t now);

// The orderings of the list; each has its own direction.
enum class SortPass { TypeName = 0, TimeOfDay = 1, Title = 2, Date = 3 };

struct SortState {
    SortPass mode = SortPass::TypeName;
    std::array<bool, 5> descending{};
};

// One stable pass in its direction.
void ApplySortPass(std::vector<ReminderItem>& items, SortPass pass, bool descending);
// Due rows before plain rows, each keeping its order.
void MoveDueFirst(std::vector<ReminderItem>& items);
// The order after a refresh: type name, time of day, title, date, the
// current mode again, then due rows first.
void SortAfterRefresh(std::vector<ReminderItem>& items, const SortState& state);
// A click on a column header (columns 5 and 6 only move due rows first).
void SortByColumn(std::vector<ReminderItem>& items, SortState& state, int column);

// The cells of a row.
std::string DateCellText(const ReminderItem& item);
std::string TypeCellText(const ReminderItem& item);
std::string ExtraCellText(const ReminderItem& item);
// The slot of the row's picture in the list's image list (0-28).
int RowIconSlot(const ReminderItem& item);
// "Time left to this event: ..." or "Event started: ... ago!".
std::string TimeLeftText(std::time_t eventTime, std::time_t now);
// A language line with its "%d" placeholders filled in order and its "\\n"
// turned into line breaks.
std::string FillNumbers(const std::string& format, std::initializer_list<int> numbers);

} // namespace mornbell::reminders
