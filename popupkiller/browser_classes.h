#pragma once

#include "platform/foreign_windows.h"

#include <span>
#include <string>
#include <vector>

namespace mornbell::popupkiller {

// One switch of the browsers page and the window-class names it adds.
struct BrowserFamily {
    const char* value; // the settings value that enables it
    std::span<const char* const> names;
};

// The families in the order of the page: _ENABLE_IE, _ENABLE_Netscape,
// _ENABLE_Opera (the user's class comes from _CLASS_user).
std::span<const BrowserFamily> BrowserFamilies();

// The class names in force: every enabled family's, then the captured class
// when _ENABLE_user is set. Empty when the key cannot be opened.
std::vector<std::string> ReadClassList();

// A browser window: a normal (or untyped) window of another program whose
// class or instance name contains one of the names. Dialogs, docks, menus
// and the like never are.
bool IsBrowserWindow(const platform::ForeignWindow& w, const std::vector<std::string>& classes);

} // namespace mornbell::popupkiller
