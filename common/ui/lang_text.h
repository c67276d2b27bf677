#pragma once

#include "common/language_table.h"

#include <QString>

namespace mornbell {

// A language line for a widget: the conversion happens here, at the edge.
inline QString L(int line) {
    return QString::fromStdString(Lang(line));
}

} // namespace mornbell
