#pragma once

#include <string_view>

namespace mornbell::uninstaller {

// The English language file as the build carries it inside the program, for
// a user whose language file is gone with the installation.
std::string_view EnglishTexts();

} // namespace mornbell::uninstaller
