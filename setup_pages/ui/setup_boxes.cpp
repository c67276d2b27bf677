/*
 * Holds the one set of box functions that the pages call, built at the first call of Boxes. It is
 * returned by reference, so a function assigned to it serves every later caller in the process.
 */
#include "setup_pages/ui/setup_boxes.h"

#include "common/ui/confirm_dialog.h"
#include "platform/ui/message_box.h"

#include <QColorDialog>

namespace mornbell::setup_pages {

PageBoxes& Boxes() {
    static PageBoxes boxes{
        [](QWidget* parent, const std::string& text, const std::string& caption, int icon) {
            platform::ShowMessageBox(text, caption, icon, parent);
        },
        [](QWidget* parent, const ConfirmSetup& setup) {
            CConfirmDialog box(setup, parent);
            box.Run();
        },
        [](QWidget* parent, const QColor& start) { return QColorDialog::getColor(start, parent); },
    };
    return boxes;
}

} // namespace mornbell::setup_pages
