#pragma once

#include <string>
#include <vector>

class QTreeWidget;

namespace mornbell {

// The stored forms of a report list's columns: the order as one decimal
// digit per column, the widths as decimals each followed by "|" (at most
// 50 fields; an empty field leaves its column alone, -1 here).
std::vector<int> ParseColumnOrder(const std::string& text, int columns);
std::vector<int> ParseColumnWidths(const std::string& text);
std::string FormatColumnOrder(const std::vector<int>& order);
std::string FormatColumnWidths(const std::vector<int>& widths);

// Restores order and widths from the settings values `name` and
// "<name>_WIDTH"; true when a width was restored.
bool RestoreListColumns(QTreeWidget* list, const std::string& name, bool order, bool widths);
void SaveListColumns(QTreeWidget* list, const std::string& name, bool order, bool widths);

} // namespace mornbell
