#pragma once

#include "common/confirmation.h"

#include <QColor>

#include <functional>
#include <string>

class QWidget;

namespace mornbell::setup_pages {

// The boxes the pages of this folder open, in one place so that tests put
// their own answers in.
struct PageBoxes {
    // A plain message (text, caption, icon kind).
    std::function<void(QWidget*, const std::string&, const std::string&, int)> message;
    // A confirmation box with a don't-show-again flag.
    std::function<void(QWidget*, const ConfirmSetup&)> confirm;
    // The colour chooser; an invalid colour when cancelled.
    std::function<QColor(QWidget*, const QColor&)> chooseColour;
};
PageBoxes& Boxes();

} // namespace mornbell::setup_pages
