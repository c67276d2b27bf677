/*
 * Cuts a window title to the length limit and drops the browser's name from its end, leaving the
 * text that kill list entries are compared with.
 */
#include "popupkiller/title_trim.h"

#include "common/utf8_text.h"

#include <cstring>

namespace mornbell::popupkiller {
namespace {

// Longer suffixes first where one ends another.
constexpr const char* kSuffixes[] = {
    " - Microsoft Internet Explorer",
    " \xE2\x80\x94 Mozilla Firefox Private Browsing",
    " - Mozilla Firefox Private Browsing",
    " \xE2\x80\x94 Mozilla Firefox",
    " - Mozilla Firefox",
    " \xE2\x80\x94 Firefox",
    " \xE2\x80\x94 LibreWolf",
    " - LibreWolf",
    " - SeaMonkey",
    " - Chromium",
    " - Google Chrome",
    " - Microsoft\xE2\x80\x8B Edge",
    " - Microsoft Edge",
    " - Brave",
    " - Vivaldi",
    " \xE2\x80\x94 Falkon",
    " - Falkon",
    " \xE2\x80\x94 Konqueror",
    " - Konqueror",
    " - Opera",
};

bool EndsWith(const std::string& text, const char* suffix) {
    size_t n = std::strlen(suffix);
    // The size test keeps the subtraction from wrapping when the title is shorter than the suffix.
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

} // namespace

std::span<const char* const> BrowserTitleSuffixes() {
    return kSuffixes;
}

std::string TrimTitle(const std::string& title) {
    // The cut comes first, so a suffix that crosses the limit is no longer whole and stays.
    std::string cut = CutUtf8(title, kTitleChars);
    for (const char* suffix : kSuffixes) {
        if (EndsWith(cut, suffix)) {
            cut.resize(cut.size() - std::strlen(suffix));
            // Only one suffix goes: "News - Opera - Chromium" becomes "News - Opera".
            break;
        }
    }
    return cut;
}

} // namespace mornbell::popupkiller
