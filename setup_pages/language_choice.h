#pragma once

#include <string>
#include <vector>

namespace mornbell::setup_pages {

// The language page of the configuration tab: the files it offers and what
// pressing "Use selected file" does.

// Titles (names without ".lan") of the language files in the program
// folder's Languages/ folder, sorted.
std::vector<std::string> ListLanguageTitles(const std::string& programFolder);

// The lines every shipped language file holds.
inline constexpr int kLanguageFileLines = 1420;
// Larger than any file of 2000 full lines.
inline constexpr long kLanguageFileMaxBytes = 4L * 1024 * 1024;

// True when `path` reads as a language file: a regular file of sensible
// size whose lines, cut as the loader cuts them, reach every shipped line.
// Anything else would leave the next start without readable texts.
bool IsLanguageFile(const std::string& path);

enum class LanguageChoice {
    NothingSelected, // the button does nothing
    Unreadable,      // "I can't read this file!" (also: not a language file)
    SettingsError,   // "ERROR WRITTING REGISTRY", caption "ERROR"
    Stored,          // language line 94 with caption line 46; applies after a restart
};

// Forms "<program folder>Languages/<title>.lan" and stores it as
// szLanguagePath when it reads as a language file. `path` receives the formed path.
LanguageChoice UseSelectedLanguage(const std::string& programFolder, const std::string& title,
                                   std::string& path);

} // namespace mornbell::setup_pages
