#pragma once

#include "common/utf8_text.h"

#include <string>

namespace mornbell {

// What the principal tray icon's tooltip is made of.
struct TrayTooltipInput {
    bool noInternet = false;
    bool hideTime = false; // _DONT_SHOW_TIME_ON_TOOL_TIP
    std::string productTitle;
    std::string noInternetText; // language line 511
    std::string monthName;
    int day = 1;
    int year = 2000;
    std::string weekdayText; // "SU" ... "SA"
    std::string timeText;
};

// Tray tooltips hold at most 63 characters, so that a long translation is
// cut in one known place rather than wherever a desktop's tray cuts it.
inline constexpr size_t kTrayTipLimit = 63;

// The clock tooltip: the weekday is dropped when the full text passes 64
// characters, and the result is cut to 63 characters.
std::string BuildTrayTooltip(const TrayTooltipInput& in);

// The tooltip input for a local date and time, from the language file.
TrayTooltipInput TooltipForDate(int year, int month, int day, int weekdayFromSunday,
                                const std::string& timeText);

// Which image the principal tray icon shows.
enum class PrincipalImage {
    Date,         // today's day painted on the date base
    DateNoNet,    // the same on the no-connection base
    Paused,       // no date image, background paused
    NoConnection, // no date image, connection check failed
    Normal,       // no date image
    ShuttingDown, // set by Exit just before the window closes
};

PrincipalImage ChoosePrincipalImage(bool showDate, bool paused, bool noInternet);

} // namespace mornbell
