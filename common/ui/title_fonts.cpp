/*
 * Fills and resets three shared heading fonts of different sizes. The face name is looked up when
 * CreateTitleFonts runs, so the language table has to be loaded first and a change of language
 * needs another call.
 */
#include "common/ui/title_fonts.h"

#include "common/language_table.h"

namespace mornbell {

QFont g_titleFontLarge;
QFont g_titleFontMedium;
QFont g_titleFontSmall;

namespace {

QFont MakeFont(int pixelHeight, QFont::Weight weight) {
    QFont font(QString::fromStdString(Lang(878)));
    font.setPixelSize(pixelHeight);
    font.setWeight(weight);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

} // namespace

void CreateTitleFonts() {
    g_titleFontLarge = MakeFont(25, QFont::Black);
    g_titleFontMedium = MakeFont(20, QFont::Black);
    g_titleFontSmall = MakeFont(17, QFont::Bold);
}

void DeleteTitleFonts() {
    // A default QFont follows the application's font, so the globals stay usable after this.
    g_titleFontLarge = QFont();
    g_titleFontMedium = QFont();
    g_titleFontSmall = QFont();
}

} // namespace mornbell
