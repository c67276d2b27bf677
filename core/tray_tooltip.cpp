/*
 * Composes the tray tooltip and chooses the icon image from plain inputs, without touching the
 * tray itself.
 */
#include "core/tray_tooltip.h"

#include "common/language_table.h"

namespace mornbell {

std::string BuildTrayTooltip(const TrayTooltipInput& in) {
    std::string text;
    if (in.noInternet) {
        text = in.noInternetText;
    } else if (in.hideTime) {
        text = in.productTitle;
    } else {
        std::string date =
            in.monthName + " " + std::to_string(in.day) + ", " + std::to_string(in.year);
        text = in.productTitle + "\n" + date + " [" + in.weekdayText + "]\n" + in.timeText;
        // A text of exactly 64 characters keeps its weekday and loses its last character to the
        // cut below.
        if (Utf8Length(text) > 64) {
            text = in.productTitle + "\n" + date + "\n" + in.timeText;
        }
    }
    return CutUtf8(text, kTrayTipLimit);
}

TrayTooltipInput TooltipForDate(int year, int month, int day, int weekdayFromSunday,
                                const std::string& timeText) {
    // The product title and both flags keep their defaults here, so the caller has to set them
    // before building the text.
    TrayTooltipInput in;
    in.noInternetText = Lang(511);
    in.monthName = Lang(249 + month);
    in.day = day;
    in.year = year;
    in.weekdayText = Lang(261 + weekdayFromSunday);
    in.timeText = timeText;
    return in;
}

PrincipalImage ChoosePrincipalImage(bool showDate, bool paused, bool noInternet) {
    // The date image wins over the paused one, so a pause doesn't show while the date is on;
    // without the date, paused wins over no connection.
    if (showDate) {
        return noInternet ? PrincipalImage::DateNoNet : PrincipalImage::Date;
    }
    if (paused) {
        return PrincipalImage::Paused;
    }
    return noInternet ? PrincipalImage::NoConnection : PrincipalImage::Normal;
}

} // namespace mornbell
