/*
 * Finds the running program's folder through the /proc/self/exe link, unless an override is set,
 * and falls back to "./" when the link cannot be read.
 */
#include "platform/program_folder.h"

#include <unistd.h>

#include <climits>
#include <string>

namespace mornbell::platform {
namespace {
std::string g_override;
}

void SetProgramFolderForTests(const std::string& folder) {
    g_override = folder;
}

std::string GetProgramFolder() {
    if (!g_override.empty()) {
        return g_override.back() == '/' ? g_override : g_override + "/";
    }
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) {
        return "./";
    }
    std::string path(buf, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    // Keeps the slash: "/opt/x/prog" gives "/opt/x/".
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

} // namespace mornbell::platform
