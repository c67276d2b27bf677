/*
 * Works out where settings, data, sockets and desktop entries live. The config, data and cache
 * bases come from the environment with fallbacks under the home folder, and the fixed locations
 * add a suffix to one of them, computed afresh on each call without creating anything.
 * PrivateRuntimeFolder does create its folder, and UserDesktopFolder checks the disk and may run a
 * command.
 */
#include "platform/paths.h"

#include "common/settings_key.h"
#include "platform/user_dirs.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace mornbell::platform {
namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    // XDG variables must hold absolute paths; anything else is ignored.
    return v != nullptr && v[0] == '/' ? std::string(v) : std::string();
}

// An existing folder is accepted only if it is a real directory of this user; lstat does not
// follow a symbolic link, so a link put in its place is refused. Bits for group and others are
// then taken away: 0755 & 077 leaves 055, which leads to chmod 0700.
bool MakePrivateFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        return false;
    }
    if ((st.st_mode & 077) != 0) {
        chmod(path.c_str(), 0700);
    }
    return true;
}

// Creates each level in turn, and one that exists already is fine. For "/home/a/.cache" it tries
// "/home", "/home/a" and, when find returns npos and substr takes the whole string, the full path.
// The search starts at 1 to skip the root slash.
bool MakeFolders(const std::string& path) {
    for (size_t pos = path.find('/', 1);; pos = path.find('/', pos + 1)) {
        std::string dir = path.substr(0, pos);
        if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
            return false;
        }
        if (pos == std::string::npos) {
            return true;
        }
    }
}

} // namespace

std::string HomeFolder() {
    std::string home = Env("HOME");
    if (!home.empty()) {
        return home;
    }
    const passwd* pw = getpwuid(getuid());
    return pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "/tmp";
}

std::string ConfigHome() {
    std::string v = Env("XDG_CONFIG_HOME");
    return v.empty() ? HomeFolder() + "/.config" : v;
}

std::string DataHome() {
    std::string v = Env("XDG_DATA_HOME");
    return v.empty() ? HomeFolder() + "/.local/share" : v;
}

std::string CacheHome() {
    std::string v = Env("XDG_CACHE_HOME");
    return v.empty() ? HomeFolder() + "/.cache" : v;
}

std::string PrivateRuntimeFolder() {
    std::string runtime = Env("XDG_RUNTIME_DIR");
    if (!runtime.empty()) {
        std::string folder = runtime + "/mornbell";
        if (MakePrivateFolder(folder)) {
            return folder;
        }
    }
    std::string cache = CacheHome();
    MakeFolders(cache);
    std::string folder = cache + "/mornbell-run";
    MakePrivateFolder(folder);
    return folder;
}

std::string UserSettingsStore() {
    return ConfigHome() + "/Kestrowan/settings.sqlite3";
}

std::string MachineSettingsStore() {
    // Installations are per user, so the shared tree sits beside the user's
    // own store; this is the one place to change when that changes.
    return ConfigHome() + "/Kestrowan/machine.sqlite3";
}

std::string DevelopmentInstallFolder() {
    return DataHome() + "/Mornbell";
}
std::string AutostartFolder() {
    return ConfigHome() + "/autostart";
}

std::string DefaultInstallFolder() {
    return DataHome() + "/Mornbell";
}

std::string SharedFolder() {
    return DataHome() + "/Kestrowan";
}

std::string ApplicationsFolder() {
    return DataHome() + "/applications";
}

std::string IconThemeFolder() {
    return DataHome() + "/icons/hicolor";
}

namespace {

std::string RunUserDirCommand() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made by dup2 loses the close-on-exec flag, so the child keeps its standard output
    // while both original pipe ends close.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char name[] = "xdg-user-dir";
    char which[] = "DESKTOP";
    char* argv[] = {name, which, nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, name, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must go before reading, or read would never see the end of the
    // output.
    close(fds[1]);
    std::string out;
    if (rc == 0) {
        char buffer[512];
        ssize_t n;
        // The size is checked before each read, so the result can pass 4096 by at most one buffer
        // less a byte: 4095 + 512 = 4607.
        while (out.size() < 4096 && (n = read(fds[0], buffer, sizeof buffer)) > 0) {
            out.append(buffer, static_cast<size_t>(n));
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    close(fds[0]);
    return out;
}

} // namespace

std::string UserDesktopFolder() {
    // The file is read here where it keeps to its documented form; the
    // command (a shell script) is started only where the shell must tell.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // An empty optional means that the file alone cannot settle the answer, and the command is
    // asked instead.
    std::optional<std::string> read = DesktopDirFromUserDirs(
        config != nullptr ? config : "", std::getenv("HOME"), std::getenv("XDG_DESKTOP_DIR"));
    std::string out = read ? *read : RunUserDirCommand();
    while (!out.empty() && (out.back() == '\n' || out.back() == '/')) {
        out.pop_back();
    }
    struct stat st {};
    std::string home = HomeFolder();
    while (home.size() > 1 && home.back() == '/') {
        home.pop_back();
    }
    // Both sides have lost their trailing slashes by now, so "/home/a/" from the command still
    // equals a home of "/home/a" and is refused.
    if (out.empty() || out[0] != '/' || out == home || stat(out.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode)) {
        return {};
    }
    return out;
}

void ConfigureSettingsStore() {
    SetSettingsStorePath(Hive::CurrentUser, UserSettingsStore());
    SetSettingsStorePath(Hive::LocalMachine, MachineSettingsStore());
}

} // namespace mornbell::platform
