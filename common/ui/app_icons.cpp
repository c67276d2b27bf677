#include "common/ui/app_icons.h"

#include "common/icon_table.h"

// The pictures live in a static library: its resources are registered by
// hand before the first use.
static void RegisterProductIcons() {
    Q_INIT_RESOURCE(icons);
}

namespace mornbell {

QIcon ProductIcon(int resource) {
    static const bool registered = (RegisterProductIcons(), true);
    (void)registered;
    const char* file = IconFile(resource);
    return file ? QIcon(QString(":/icons/") + file) : QIcon();
}

QPixmap ProductPixmap(int resource, int size) {
    return ProductIcon(resource).pixmap(size, size);
}

} // namespace mornbell
