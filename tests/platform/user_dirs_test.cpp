/*
 * Compares DesktopDirFromUserDirs with the xdg-user-dir command over a table of user-dirs.dirs
 * contents. For each row the test writes the file below a temporary home, asks our reader first
 * and then the command, and compares the two. A row marked workedOut must give the command's exact
 * answer; the other rows must give no value, which leaves the question to the command. The command
 * reads HOME and XDG_CONFIG_HOME from the process environment, so these change while a row runs.
 */
#include "platform/user_dirs.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace mornbell;
using namespace mornbell::platform;

namespace {

struct UserDirsCase {
    const char* name;
    const char* file; // nullptr: no user-dirs.dirs
    bool workedOut;   // read without the command
};

// What the command itself prints for the same home and file.
std::string CommandSays(const std::string& home, const std::string& config) {
    // The shell started by popen inherits this environment, which is how the command finds the
    // test's home and file. A desktop already named in the environment could show through when the
    // file names none, so it is unset.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    unsetenv("XDG_DESKTOP_DIR");
    std::string out;
    if (FILE* p = popen("xdg-user-dir DESKTOP", "r")) {
        char buffer[512];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) {
            out.append(buffer, n);
        }
        pclose(p);
    }
    // The command ends its answer with a line feed. Just one is dropped, so anything else it
    // printed still counts in the comparison.
    if (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

class UserDirs : public ::testing::TestWithParam<UserDirsCase> {};

TEST_P(UserDirs, SaysWhatTheCommandSaysOrLeavesItToTheCommand) {
    const UserDirsCase& c = GetParam();
    // The text is copied into a string at once, because the setenv calls in CommandSays may
    // invalidate the pointer getenv returned.
    const char* savedHome = std::getenv("HOME");
    std::string oldHome = savedHome != nullptr ? savedHome : "";
    test::TempFolder tmp;
    std::string home = tmp / "home";
    std::string config = home + "/cfg";
    std::filesystem::create_directories(config);
    if (c.file != nullptr) {
        std::ofstream(config + "/user-dirs.dirs") << c.file;
    }
    std::optional<std::string> ours = DesktopDirFromUserDirs(config, home.c_str(), nullptr);
    std::string theirs = CommandSays(home, config);
    // The environment is put back before the assertions, since a failing ASSERT_EQ returns from
    // the test at this point.
    setenv("HOME", oldHome.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    ASSERT_EQ(ours.has_value(), c.workedOut) << c.name << ": " << theirs;
    if (ours) {
        EXPECT_EQ(*ours, theirs) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, UserDirs,
    ::testing::Values(
        UserDirsCase{"no file", nullptr, true},
        UserDirsCase{"as written by the tools",
                     "# written by xdg-user-dirs-update\n"
                     "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n",
                     true},
        UserDirsCase{"another name", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n", true},
        UserDirsCase{"absolute", "XDG_DESKTOP_DIR=\"/srv/desk\"\n", true},
        UserDirsCase{"a blank inside", "XDG_DESKTOP_DIR=\"$HOME/My Desk\"\n", true},
        UserDirsCase{"the last line counts",
                     "XDG_DESKTOP_DIR=\"$HOME/One\"\nXDG_DESKTOP_DIR=\"$HOME/Two\"\n", true},
        UserDirsCase{"none named", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", true},
        UserDirsCase{"empty counts as unset", "XDG_DESKTOP_DIR=\"\"\n", true},
        UserDirsCase{"indented", "  XDG_DESKTOP_DIR=\"$HOME/D\"  \n", true},
        UserDirsCase{"home alone", "XDG_DESKTOP_DIR=\"$HOME\"\n", true},
        // Forms only the shell reads right.
        UserDirsCase{"two blanks", "XDG_DESKTOP_DIR=\"$HOME/a  b\"\n", false},
        UserDirsCase{"a glob", "XDG_DESKTOP_DIR=\"$HOME/D*\"\n", false},
        UserDirsCase{"another variable", "XDG_DESKTOP_DIR=\"$USER/D\"\n", false},
        UserDirsCase{"$HOMEX", "XDG_DESKTOP_DIR=\"$HOMEX/D\"\n", false},
        UserDirsCase{"unquoted", "XDG_DESKTOP_DIR=$HOME/D\n", false},
        UserDirsCase{"a command", "XDG_DESKTOP_DIR=\"$(echo /x)\"\n", false},
        UserDirsCase{"other shell", "export XDG_DESKTOP_DIR=\"$HOME/D\"\n", false},
        UserDirsCase{"a comment after", "XDG_DESKTOP_DIR=\"$HOME/D\" # mine\n", false},
        UserDirsCase{"relative", "XDG_DESKTOP_DIR=\"Desktop\"\n", false},
        UserDirsCase{"CR LF", "XDG_DESKTOP_DIR=\"$HOME/D\"\r\n", false}),
    [](const auto& info) {
        std::string n;
        // GoogleTest accepts only letters, digits and underscores in a parameter name: "$HOMEX"
        // becomes "_HOMEX" and "CR LF" becomes "CR_LF". Two rows must not end up with the same
        // result.
        for (char ch : std::string(info.param.name)) {
            n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return n;
    });

TEST(UserDirsEnvironment, ADesktopFromTheEnvironmentOrNoHomeIsLeftToTheCommand) {
    // A non-null third argument is a desktop set in the environment; it gives no value even though
    // a home is known.
    EXPECT_FALSE(DesktopDirFromUserDirs("", "/home/u", "/elsewhere"));
    EXPECT_FALSE(DesktopDirFromUserDirs("", nullptr, nullptr));
    EXPECT_FALSE(DesktopDirFromUserDirs("", "", nullptr));
}

} // namespace
