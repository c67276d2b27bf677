/*
 * Gives tests the path of a fixture library, or a private copy of one that they may chmod, replace
 * or delete.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace mornbell::test {

// The fixture libraries that tests/plugins/CMakeLists.txt builds.
inline std::string PluginFixture(const std::string& name) {
    const char* bin = std::getenv("MORNBELL_BINARY_DIR");
    // Without the variable, "every" becomes ./tests/plugin_fixtures/every.so, relative to the
    // current folder.
    return std::string(bin != nullptr ? bin : ".") + "/tests/plugin_fixtures/" + name + ".so";
}

// Copies a fixture into `folder` under `file` (mode 0644).
inline std::string InstallPluginFixture(const std::string& name, const std::string& folder,
                                        const std::string& file) {
    std::filesystem::create_directories(folder);
    std::string target = folder + "/" + file;
    std::filesystem::copy_file(PluginFixture(name), target,
                               std::filesystem::copy_options::overwrite_existing);
    // copy_file brings the source's mode along, so the mode is set explicitly.
    std::filesystem::permissions(target, std::filesystem::perms(0644));
    return target;
}

} // namespace mornbell::test
