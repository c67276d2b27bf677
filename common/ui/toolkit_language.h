#pragma once

#include <QString>
#include <Qt>

namespace mornbell {

// What the toolkit was told about the language of the loaded file.
struct ToolkitLanguage {
    QString tag;          // line 1671 of the file ("en" when it has none)
    bool catalogueLoaded; // the toolkit's own texts (qtbase_<tag>.qm) are in use
    Qt::LayoutDirection direction;
};

// Makes the toolkit speak the loaded language file's language: its own
// catalogue for the standard dialogs and buttons, the tag's locale as the
// default (month names of date pickers and calendars), and the tag's
// writing direction for every layout. Call again after another file is
// loaded; the previous catalogue is taken out.
ToolkitLanguage ApplyToolkitLanguage();

// Gives every control that has no accessible name one from its own text, or
// from the label that names it, when it is first shown.
void InstallAccessibleNames();

} // namespace mornbell
