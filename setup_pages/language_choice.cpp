#include "setup_pages/language_choice.h"

#include "common/path_case.h"
#include "common/settings_key.h"

#include <dirent.h>
#include <strings.h>

#include <algorithm>
#include <fstream>

namespace mornbell {

std::vector<std::string> ListLanguageTitles(const std::string& programFolder) {
    std::vector<std::string> titles;
    std::string folder = ResolveName(programFolder, "Languages");
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return titles;
    }
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".lan") == 0 &&
            FileExists(JoinPath(folder, name))) {
            titles.push_back(name.substr(0, name.size() - 4));
        }
    }
    closedir(dir);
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

} // namespace mornbell
