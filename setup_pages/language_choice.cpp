/*
 * Finds the language files under the program folder and stores a chosen one in the user's
 * settings. A title from the listing goes back into UseSelectedLanguage, which rebuilds the path
 * and writes the setting only once IsLanguageFile accepts the content.
 */
#include "setup_pages/language_choice.h"

#include "common/directory_listing.h"
#include "common/language_table.h"
#include "common/path_case.h"
#include "common/settings_key.h"

#include <strings.h>

#include <algorithm>
#include <fstream>

namespace mornbell::setup_pages {

std::vector<std::string> ListLanguageTitles(const std::string& programFolder) {
    std::vector<std::string> titles;
    std::string folder = ResolveName(programFolder, "Languages");
    for (const DirectoryEntry& e : ListDirectory(folder).entries) {
        const std::string& name = e.name;
        // The size test leaves out a file named just ".lan", whose title would be empty. Case is
        // ignored, so "German.LAN" gives "German".
        if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".lan") == 0 &&
            e.kind == EntryKind::RegularFile) {
            titles.push_back(name.substr(0, name.size() - 4));
        }
    }
    std::sort(titles.begin(), titles.end());
    return titles;
}

bool IsLanguageFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    // A failed tellg yields -1 and is refused here too, so the buffer below is never sized from a
    // bad or huge value.
    if (size <= 0 || size > kLanguageFileMaxBytes) {
        return false;
    }
    in.seekg(0);
    std::string bytes(static_cast<size_t>(size), '\0');
    if (!in.read(bytes.data(), size)) {
        return false;
    }
    return CLanguageTable::SplitLines(bytes).size() >= static_cast<size_t>(kLanguageFileLines);
}

LanguageChoice UseSelectedLanguage(const std::string& programFolder, const std::string& title,
                                   std::string& path) {
    // Cleared first, so NothingSelected leaves `path` empty, while Unreadable and SettingsError
    // still hand back the formed path.
    path.clear();
    if (title.empty()) {
        return LanguageChoice::NothingSelected;
    }
    std::string folder = ResolveName(programFolder, "Languages");
    // The title came from the listing, but keep it one name inside the folder.
    path = ResolveName(folder, SafeFileComponent(title) + ".lan");
    if (!IsLanguageFile(path)) {
        return LanguageChoice::Unreadable;
    }
    CSettingsKey root;
    if (!root.Open(Hive::CurrentUser, kSettingsRoot) || !root.WriteString("szLanguagePath", path)) {
        return LanguageChoice::SettingsError;
    }
    return LanguageChoice::Stored;
}

} // namespace mornbell::setup_pages
