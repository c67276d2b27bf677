#pragma once

#include <QIcon>
#include <QPixmap>

namespace mornbell {

// The product's picture of a resource number (see common/icon_table.h); an
// empty icon when there is none.
QIcon ProductIcon(int resource);
QPixmap ProductPixmap(int resource, int size = 16);

} // namespace mornbell
