#include "setup_pages/language_choice.h"

#include "common/directory_listing.h"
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
        if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".lan") == 0 &&
            e.kind == EntryKind::RegularFile) {
            titles.push_back(name.substr(0, name.size() - 4));
        }
    }
    std::sort(titles.begin(), titles.end());
    return titles;
}

LanguageChoice UseSelectedLanguage(const std::string& programFolder, const std::string& title,
                                   std::string& path) {
    path.clear();
    if (title.empty()) {
        return LanguageChoice::NothingSelected;
    }
    std::string folder = ResolveName(programFolder, "Languages");
    // The title came from the listing, but keep it one name inside the folder.
    path = ResolveName(folder, SafeFileComponent(title) + ".lan");
    if (!std::ifstream(path, std::ios::binary)) {
        return LanguageChoice::Unreadable;
    }
    CSettingsKey root;
    if (!root.Open(Hive::CurrentUser, kSettingsRoot) || !root.WriteString("szLanguagePath", path)) {
        return LanguageChoice::SettingsError;
    }
    return LanguageChoice::Stored;
}

} // namespace mornbell::setup_pages
