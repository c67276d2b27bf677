#include "popupkiller/browser_classes.h"

#include "common/settings_key.h"

namespace mornbell::popupkiller {
namespace {

// The window classes that the browsers set on Linux (instance, class): the
// Chromium family and the other engines of the first switch, the Gecko
// browsers, and Opera. A name matches as a part of either field.
constexpr const char* kChromiumLike[] = {
    "chromium",       "Chromium",       "google-chrome", "Google-chrome",
    "microsoft-edge", "Microsoft-edge", "brave-browser", "Brave-browser",
    "vivaldi",        "Vivaldi",        "epiphany",      "Epiphany",
    "falkon",         "Falkon",         "konqueror",     "Konqueror",
};
constexpr const char* kGecko[] = {"firefox",   "Firefox",   "librewolf",
                                  "LibreWolf", "seamonkey", "SeaMonkey"};
constexpr const char* kOpera[] = {"opera", "Opera"};

constexpr BrowserFamily kFamilies[] = {
    {"_ENABLE_IE", kChromiumLike},
    {"_ENABLE_Netscape", kGecko},
    {"_ENABLE_Opera", kOpera},
};

} // namespace

std::span<const BrowserFamily> BrowserFamilies() {
    return kFamilies;
}

std::vector<std::string> ReadClassList() {
    std::vector<std::string> out;
    CSettingsKey key;
    if (key.OpenOrCreate(Hive::CurrentUser, kWindowsToKillKey) == 0) {
        return out;
    }
    for (const BrowserFamily& f : kFamilies) {
        if (key.Number(f.value) != 0) {
            out.insert(out.end(), f.names.begin(), f.names.end());
        }
    }
    if (key.Number("_ENABLE_user") != 0) {
        std::string user = key.Text("_CLASS_user");
        if (!user.empty()) {
            out.push_back(user);
        }
    }
    return out;
}

bool IsBrowserWindow(const platform::ForeignWindow& w, const std::vector<std::string>& classes) {
    using platform::WindowType;
    if (w.own || (w.type != WindowType::Normal && w.type != WindowType::None)) {
        return false;
    }
    for (const std::string& c : classes) {
        if (w.windowClass.find(c) != std::string::npos || w.instance.find(c) != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace mornbell::popupkiller
