#include "platform/user_dirs.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <string_view>

namespace mornbell::platform {
namespace {

bool IsNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The value of one XDG_<NAME>_DIR="..." line with $HOME put in, or nothing
// when it is not of the documented form (then the shell must read it).
std::optional<std::string> PlainValue(std::string_view quoted, const std::string& home) {
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') {
        return std::nullopt;
    }
    std::string_view v = quoted.substr(1, quoted.size() - 2);
    std::string value;
    if (v.starts_with("$HOME")) {
        v.remove_prefix(5);
        if (!v.empty() && v.front() != '/') {
            return std::nullopt; // $HOMEX is another variable
        }
        value = home;
    } else if (!v.empty() && v.front() != '/') {
        return std::nullopt;
    }
    // Anything the shell would expand or unquote when sourcing the file.
    if (v.find_first_of("\"$`\\") != std::string_view::npos) {
        return std::nullopt;
    }
    value += v;
    return value;
}

// The command prints the value through an unquoted `echo`: blanks are
// split and glob characters matched. Only values those leave alone are
// worked out here.
bool EchoedAsItStands(const std::string& value) {
    return value.find_first_of("\t\n*?[") == std::string::npos &&
           value.find("  ") == std::string::npos && !value.starts_with(' ') &&
           !value.ends_with(' ');
}

} // namespace

std::optional<std::string> DesktopDirFromUserDirs(const std::string& configHome, const char* home,
                                                  const char* desktopFromEnv) {
    if (home == nullptr || *home == '\0' ||
        (desktopFromEnv != nullptr && *desktopFromEnv != '\0')) {
        return std::nullopt;
    }
    std::string h = home;
    // ${XDG_CONFIG_HOME:-~/.config}: set and not empty, it is taken as it stands.
    std::string file = (configHome.empty() ? h + "/.config" : configHome) + "/user-dirs.dirs";
    std::string fallback = h + "/Desktop";
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) {
        bool none = errno == ENOENT || errno == ENOTDIR;
        return none && EchoedAsItStands(fallback) ? std::optional(fallback) : std::nullopt;
    }
    if (!S_ISREG(st.st_mode) || st.st_size > (1 << 16)) {
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::optional<std::string> desktop;
    std::string line;
    while (std::getline(in, line)) {
        std::string_view l = line;
        while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) {
            l.remove_prefix(1);
        }
        while (!l.empty() && (l.back() == ' ' || l.back() == '\t')) {
            l.remove_suffix(1);
        }
        if (l.empty() || l.front() == '#') {
            continue;
        }
        size_t eq = l.find('=');
        if (eq == std::string_view::npos || !l.starts_with("XDG_") ||
            !l.substr(0, eq).ends_with("_DIR")) {
            return std::nullopt;
        }
        for (char c : l.substr(0, eq)) {
            if (!IsNameChar(c)) {
                return std::nullopt;
            }
        }
        std::optional<std::string> value = PlainValue(l.substr(eq + 1), h);
        if (!value) {
            return std::nullopt;
        }
        if (l.substr(0, eq) == "XDG_DESKTOP_DIR") {
            desktop = value; // the last one counts, as in the shell
        }
    }
    if (in.bad()) {
        return std::nullopt;
    }
    // An empty value counts as unset, as ${...:-...} does.
    std::string found = desktop && !desktop->empty() ? *desktop : fallback;
    return EchoedAsItStands(found) ? std::optional(found) : std::nullopt;
}

} // namespace mornbell::platform
