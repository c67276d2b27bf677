#pragma once

#include "common/language_table.h"
#include "common/own_lines.h"

#include <QString>

namespace mornbell {

// A language line for a widget: the conversion happens here, at the edge.
inline QString L(int line) {
    return QString::fromStdString(Lang(line));
}

// An own line for a widget, with its placeholders filled as OwnText does.
inline QString OwnQ(int line, std::initializer_list<std::string> values = {}) {
    return QString::fromStdString(values.size() == 0 ? OwnText(line) : OwnText(line, values));
}

} // namespace mornbell
