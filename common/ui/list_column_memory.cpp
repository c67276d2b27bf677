/*
 * Converts a list's column order and widths to and from short strings, and moves them between a
 * tree widget and the settings under the current user's root. Saving reads the header and writes
 * the strings; restoring parses them and rejects or skips what doesn't fit the list, so a damaged
 * value leaves columns as they are. The order uses one digit per column and is therefore handled
 * only for lists of up to ten columns.
 */
#include "common/ui/list_column_memory.h"

#include "common/settings_key.h"

#include <QHeaderView>
#include <QTreeWidget>

#include <algorithm>

namespace mornbell {

std::vector<int> ParseColumnOrder(const std::string& text, int columns) {
    std::vector<int> order;
    for (char c : text) {
        // A digit that names no column of this list voids the whole order, not just its own place.
        if (c < '0' || c > '9' || c - '0' >= columns) {
            return {};
        }
        order.push_back(c - '0');
    }
    // A stored order must name each column once, or it is not used.
    std::vector<int> sorted = order;
    // Sorted, a valid order reads 0, 1, 2 and so on. For three columns "201" passes, while "221"
    // sorts to 1, 2, 2 and fails at the first place.
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < static_cast<int>(sorted.size()); ++i) {
        if (sorted[i] != i) {
            return {};
        }
    }
    // Catches an order that is valid in itself but too short, such as "10" for three columns.
    return static_cast<int>(order.size()) == columns ? order : std::vector<int>{};
}

std::vector<int> ParseColumnWidths(const std::string& text) {
    std::vector<int> widths;
    size_t start = 0;
    while (start < text.size() && widths.size() < 50) {
        size_t bar = text.find('|', start);
        // A last field without its closing bar is ignored.
        if (bar == std::string::npos) {
            break;
        }
        std::string field = text.substr(start, bar - start);
        // At most five digits, so std::stoi can't overflow. "120||80|" gives 120, -1, 80; the -1
        // keeps the later widths at their own columns.
        bool number = !field.empty() && field.size() <= 5 &&
                      field.find_first_not_of("0123456789") == std::string::npos;
        widths.push_back(number ? std::stoi(field) : -1);
        start = bar + 1;
    }
    return widths;
}

std::string FormatColumnOrder(const std::vector<int>& order) {
    std::string out;
    for (int c : order) {
        out += static_cast<char>('0' + c);
    }
    return out;
}

std::string FormatColumnWidths(const std::vector<int>& widths) {
    std::string out;
    for (int w : widths) {
        out += std::to_string(w) + "|";
    }
    return out;
}

bool RestoreListColumns(QTreeWidget* list, const std::string& name, bool order, bool widths) {
    CSettingsKey root;
    if (!root.Open(Hive::CurrentUser, kSettingsRoot)) {
        return false;
    }
    QHeaderView* header = list->header();
    int columns = list->columnCount();
    if (order && columns <= 10) {
        std::vector<int> o = ParseColumnOrder(root.Text(name), columns);
        for (int visual = 0; visual < static_cast<int>(o.size()); ++visual) {
            // Filling places from left to right works because the section being moved comes from
            // this place or further right, so those already placed stay put. The current place is
            // looked up anew each time, as earlier moves shift it.
            header->moveSection(header->visualIndex(o[visual]), visual);
        }
    }
    bool restored = false;
    if (widths) {
        std::vector<int> w = ParseColumnWidths(root.Text(name + "_WIDTH"));
        // Surplus widths are ignored, and columns beyond the stored ones keep their width.
        for (int i = 0; i < static_cast<int>(w.size()) && i < columns; ++i) {
            if (w[i] >= 0) {
                list->setColumnWidth(i, w[i]);
                restored = true;
            }
        }
    }
    return restored;
}

void SaveListColumns(QTreeWidget* list, const std::string& name, bool order, bool widths) {
    CSettingsKey root;
    if (!root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot)) {
        return;
    }
    QHeaderView* header = list->header();
    if (order && list->columnCount() <= 10) {
        std::vector<int> o;
        for (int visual = 0; visual < list->columnCount(); ++visual) {
            // Stores logical column numbers in visual order, the form RestoreListColumns expects.
            o.push_back(header->logicalIndex(visual));
        }
        root.WriteString(name, FormatColumnOrder(o));
    }
    if (widths) {
        std::vector<int> w;
        for (int i = 0; i < list->columnCount(); ++i) {
            w.push_back(list->columnWidth(i));
        }
        root.WriteString(name + "_WIDTH", FormatColumnWidths(w));
    }
}

} // namespace mornbell
