#pragma once

#include <string>
#include <vector>

namespace mornbell::setup_pages {

// The language page of the configuration tab: the files it offers and what
// pressing "Use selected file" does.

// Titles (names without ".lan") of the language files in the program
// folder's Languages/ folder, sorted.
std::vector<std::string> ListLanguageTitles(const std::string& programFolder);

enum class LanguageChoice {
    NothingSelected, // the button does nothing
    Unreadable,      // "I can't read this file!"
    SettingsError,   // "ERROR WRITTING REGISTRY", caption "ERROR"
    Stored,          // language line 94 with caption line 46; applies after a restart
};

// Forms "<program folder>Languages/<title>.lan" and stores it as
// szLanguagePath when it can be read. `path` receives the formed path.
LanguageChoice UseSelectedLanguage(const std::string& programFolder, const std::string& title,
                                   std::string& path);

} // namespace mornbell::setup_pages
