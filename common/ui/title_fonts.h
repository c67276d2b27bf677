#pragma once

#include <QFont>

namespace mornbell {

// The three heading fonts shared by every page; the face name is language
// line 878.
extern QFont g_titleFontLarge;
extern QFont g_titleFontMedium;
extern QFont g_titleFontSmall;

void CreateTitleFonts();
void DeleteTitleFonts();

} // namespace mornbell
