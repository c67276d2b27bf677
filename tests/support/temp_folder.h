#pragma once

#include "common/settings_key.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace mornbell::test {

// A fresh folder that is removed with everything in it at the end.
class TempFolder {
public:
    TempFolder() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "mornbell-test-XXXXXX").string();
        path_ = mkdtemp(tmpl.data());
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Points both settings hives at files in a temporary folder.
class TempSettingsStore {
public:
    TempSettingsStore() {
        SetSettingsStorePath(Hive::CurrentUser, folder_ / "user.sqlite3");
        SetSettingsStorePath(Hive::LocalMachine, folder_ / "machine.sqlite3");
    }
    const TempFolder& Folder() const { return folder_; }
    std::string UserFile() const { return folder_ / "user.sqlite3"; }

private:
    TempFolder folder_;
};

// The bytes of a file; empty when it cannot be read.
inline std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names in `folder`, without "." and "..".
inline std::set<std::string> FileNames(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        names.insert(e.path().filename().string());
    }
    return names;
}

// The folder where the Python generators wrote their fixtures.
inline std::string FixtureDir(const std::string& sub) {
    const char* bin = std::getenv("MORNBELL_BINARY_DIR");
    return std::string(bin != nullptr ? bin : ".") + "/fixtures/" + sub;
}

inline std::string SourceDir() {
    const char* src = std::getenv("MORNBELL_SOURCE_DIR");
    return src != nullptr ? src : ".";
}

} // namespace mornbell::test
