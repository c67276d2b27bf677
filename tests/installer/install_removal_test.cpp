/*
 * Runs whole installations and removals against a made-up home in a temporary folder. A request
 * goes through the copy step, which writes files, settings, manifest and list row, and then
 * through the finish step, which adds the menu, desktop and autostart entries. Removal works from
 * what these left behind. The tests look at the disk, the settings and the list after each stage,
 * including after failures, reinstalls and foreign files. Finishing belongs only after a copy that
 * succeeded, and the fixture's Install keeps that order.
 */
#include "common/atomic_file.h"
#include "common/path_case.h"
#include "common/settings_key.h"
#include "installer/folder_rules.h"
#include "installer/install_list.h"
#include "installer/setup_steps.h"
#include "tests/support/temp_folder.h"
#include "uninstaller/removal.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace mornbell;
using namespace mornbell::installer;
using namespace mornbell::uninstaller;

namespace {

// Creates the parent folders first, as an ofstream does not. The stream is a temporary, so the
// bytes are flushed and the file closed by the end of the statement, before a test goes on to read
// it.
void Write(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The marker for a key that cannot be opened keeps a missing root apart from a value that is
// empty.
std::string RootValue(const std::string& name) {
    CSettingsKey k;
    return k.Open(Hive::CurrentUser, kSettingsRoot) ? k.Text(name) : "<no root>";
}

// Follows links, and masks out the file type so that only permission bits are compared. The struct
// is zeroed, so a missing path gives 0 and fails the comparison instead of yielding garbage.
unsigned Mode(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// A home with its XDG places, and a payload of small files.
class InstallCase : public ::testing::Test {
protected:
    void SetUp() override {
        home = tmp / "home";
        std::filesystem::create_directories(home + "/Desktop");
        places.home = home;
        places.shared = home + "/.local/share/Kestrowan";
        places.applications = home + "/.local/share/applications";
        places.icons = home + "/.local/share/icons/hicolor";
        places.desktop = home + "/Desktop";
        places.autostart = home + "/.config/autostart";
        // The length is given because the bytes contain a NUL, at which a plain string constructor
        // would stop: 1 + 3 + 1 + 1 + 8 = 14. The literal is split after \x7f because the E that
        // follows is a hex digit and would be read as part of the escape.
        program = std::string("\x7f"
                              "ELF\0\x01 program",
                              14);
    }

    // Reads program and lan at the time of the call, so a test that changes program and installs
    // again performs an update. The third field of a file marks a program: with true it ends up as
    // 0755, with false as 0644.
    CopyRequest Request(const std::string& folder) {
        CopyRequest r;
        r.folder = folder;
        r.language = 1;
        r.version = "1.3";
        r.files = {{"Languages/English.lan", lan, false, 4},
                   {"mornbell", program, true, 7},
                   {"mornbellctl", program, true, 8},
                   {"Readme.txt", "read me", false, 25}};
        r.uninstaller = program;
        r.icon = "<svg/>";
        return r;
    }

    // Goes on to the finish step only when the copy succeeded, and returns the copy's result
    // either way, so callers have to check ok. Tests that expect the copy to fail call RunCopyStep
    // themselves.
    CopyResult Install(const std::string& folder, FinishChoices choices = {}) {
        CopyResult r = RunCopyStep(Request(folder), places, [](const std::string&, int) {});
        if (r.ok) {
            std::vector<std::string> errors = RunFinishStep(folder, choices, places);
            EXPECT_TRUE(errors.empty()) << errors.front();
        }
        return r;
    }

    // Pass current as false when the PATH setting names another installation, and keep as true to
    // leave the user's data and settings. The lines reported on the way are gathered in log.
    RemovalReport Remove(const std::string& folder, bool current = true, bool keep = false) {
        RemovalRequest r{folder, current, keep, home, places.shared, places.autostart};
        return RemoveInstallation(r, [this](const std::string& line) { log.push_back(line); });
    }

    // Gives an empty vector both for an empty list and for a list that cannot be read.
    std::vector<std::string> Listed() {
        std::vector<std::string> folders;
        std::string error;
        InstallListFile(places.shared + "/" + kInstallListName).Read(folders, error);
        return folders;
    }

    test::TempSettingsStore store;
    test::TempFolder tmp;
    std::string home;
    SetupPlaces places;
    std::string program;
    std::string lan = "0001:English\r\n";
    std::vector<std::string> log;
};

} // namespace

TEST_F(InstallCase, CopyWritesPayloadSettingsManifestAndListsLast) {
    std::string dir = home + "/.local/share/Mornbell";
    CopyResult r = Install(dir);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(test::FileText(dir + "/mornbell"), program);
    EXPECT_EQ(test::FileText(dir + "/Languages/English.lan"), lan);
    // The installation folder is open to its owner only, although the programs in it carry the
    // usual 0755.
    EXPECT_EQ(Mode(dir), 0700u);
    EXPECT_EQ(Mode(dir + "/mornbell"), 0755u);
    EXPECT_EQ(Mode(dir + "/Readme.txt"), 0644u);
    EXPECT_TRUE(FolderExists(dir + "/HTML_files"));
    EXPECT_EQ(test::FileText(places.shared + "/mornbell_uninstall"), program);
    EXPECT_EQ(RootValue("PATH"), dir);
    EXPECT_EQ(RootValue("CURRENT_VERSION"), "1.3");
    EXPECT_EQ(RootValue("SELECTED_LAN"), "1");
    EXPECT_EQ(RootValue("szLanguagePath"), dir + "/Languages/English.lan");
    EXPECT_EQ(RootValue("_Setup_Email_Filters_bEnable"), "1");
    EXPECT_EQ(Listed(), std::vector<std::string>{dir});
    EXPECT_EQ(Mode(places.desktop + "/" + kMenuEntryName), 0755u);
    EXPECT_TRUE(FileExists(places.autostart + "/kestrowan-mornbell.desktop"));

    Manifest m;
    // Read after the finish step, so the check also covers the entries written outside the folder.
    // Nothing missing and nothing changed means that each recorded size and digest matches the
    // disk.
    ASSERT_TRUE(ReadManifest(dir, m));
    ManifestCheck check = CheckManifest(m, dir);
    EXPECT_EQ(check.missing, 0);
    EXPECT_EQ(check.changed, 0);
    std::vector<std::string> paths;
    for (const ManifestEntry& e : m.Entries()) {
        paths.push_back(e.path);
    }
    // Files in the installation folder are recorded relative to it, those elsewhere by their full
    // path; the expected names have to follow that split.
    for (const std::string& expected :
         {std::string("mornbell"), std::string("Languages/English.lan"),
          places.shared + "/mornbell_uninstall", places.applications + "/" + kMenuEntryName,
          places.applications + "/" + kUninstallEntryName, places.desktop + "/" + kMenuEntryName,
          places.autostart + "/kestrowan-mornbell.desktop",
          places.icons + "/scalable/apps/kestrowan-mornbell.svg"}) {
        EXPECT_NE(std::find(paths.begin(), paths.end(), expected), paths.end()) << expected;
    }
}

TEST_F(InstallCase, ReinstallKeepsDataAndTheUsersSettings) {
    std::string dir = home + "/Mornbell";
    ASSERT_TRUE(Install(dir).ok);
    Write(dir + "/Reminders/2026_12_24.rem", "event");
    Write(dir + "/email_messages/Inbox/1.zq_mail", "mail");
    // The first installation stored 1 here. A reinstall that wrote its defaults again would turn
    // the user's 0 back into 1.
    CSettingsKey::WriteStringOnce("_Setup_Email_Filters_bEnable", "0", kSettingsRoot);
    program += "v2";
    CopyResult r = Install(dir);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(test::FileText(dir + "/mornbell"), program);
    EXPECT_EQ(test::FileText(dir + "/Reminders/2026_12_24.rem"), "event");
    EXPECT_EQ(test::FileText(dir + "/email_messages/Inbox/1.zq_mail"), "mail");
    EXPECT_EQ(RootValue("_Setup_Email_Filters_bEnable"), "0");
    EXPECT_EQ(Listed().size(), 1u);
}

TEST_F(InstallCase, FailedCopyUndoesOnlyThisRunsAdditions) {
    std::string dir = home + "/Mornbell";
    ASSERT_TRUE(Install(dir).ok);
    std::string before = test::FileText(dir + "/mornbell");
    std::string manifestBefore = test::FileText(dir + "/" + kManifestName);
    Write(dir + "/Reminders/keep.rem", "event");
    // A folder where a later file must go stops the copy midway.
    std::filesystem::remove(dir + "/Readme.txt");
    // A file cannot replace a folder, so the copy fails at this name. The updated mornbell comes
    // earlier in the request, which gives the undo a replaced file to bring back.
    std::filesystem::create_directories(dir + "/Readme.txt");
    program += "v2";
    CopyRequest req = Request(dir);
    req.files.push_back({"Launch", "new program", true, 11});
    CopyResult r = RunCopyStep(req, places, [](const std::string&, int) {});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("Readme.txt"), std::string::npos) << r.error;
    EXPECT_EQ(test::FileText(dir + "/mornbell"), before) << "the replaced file came back";
    EXPECT_FALSE(FileExists(dir + "/Launch")) << "this run's new file went";
    EXPECT_EQ(test::FileText(dir + "/Reminders/keep.rem"), "event");
    // The manifest must be the old one as well: if it described the new program, the restored
    // files would count as changed.
    EXPECT_EQ(test::FileText(dir + "/" + kManifestName), manifestBefore);
    // Names containing this mark would be leftovers of the copy's own work, so the whole tree is
    // searched for them.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        EXPECT_EQ(e.path().filename().string().find(".mornbell-"), std::string::npos) << e.path();
    }

    // Into a new folder: nothing at all stays, and nothing is listed.
    std::string fresh = home + "/Other/Mornbell";
    std::filesystem::create_directories(fresh + "/Readme.txt");
    // The earlier installation made the shared folder. Taking it away first means that its absence
    // at the end shows the failed run left none behind.
    std::filesystem::remove_all(places.shared);
    r = RunCopyStep(Request(fresh), places, [](const std::string&, int) {});
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(FileExists(fresh + "/mornbell"));
    EXPECT_FALSE(FolderExists(fresh + "/Languages"));
    EXPECT_FALSE(FolderExists(places.shared));
}

TEST_F(InstallCase, DangerousFoldersAreRefused) {
    std::filesystem::create_directories(home + "/Documents");
    Write(home + "/Documents/thesis.odt", "mine");
    Write(home + "/afile", "x");
    // The link leads to a folder that is refused in its own right, and it must be refused under
    // this name too.
    symlink((home + "/Documents").c_str(), (home + "/link").c_str());
    // The reasons differ: system folders, the home itself with and without a slash, a parent of
    // the home, a relative path, a folder with someone's files in it, a link, a plain file, and
    // names the installation list cannot hold.
    const std::string bad[] = {"/",
                               home,
                               home + "/",
                               tmp.Path(),
                               "relative/Mornbell",
                               home + "/Documents",
                               home + "/link",
                               home + "/afile",
                               home + "/a?b",
                               home + "/a*b",
                               home + "/a\nb",
                               "/home"};
    for (const std::string& folder : bad) {
        EXPECT_NE(InstallFolderProblem(folder, home), "") << folder;
    }
    // Spaces, quotes, dollar and percent signs are no reason to refuse, since the Exec quoting can
    // express them.
    EXPECT_EQ(InstallFolderProblem(home + "/My \"$Mornbell\" 100%", home), "");
    // The copy step must refuse by itself, without relying on a caller that asked
    // InstallFolderProblem first.
    CopyResult r = RunCopyStep(Request(home), places, [](const std::string&, int) {});
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(FileExists(home + "/mornbell"));
}

TEST_F(InstallCase, OldMachineWideSettingsMoveToTheUser) {
    std::string dir = home + "/Mornbell";
    {
        // The braces end the lifetime of these key objects before the installation works on the
        // same trees.
        CSettingsKey old;
        ASSERT_TRUE(old.OpenOrCreate(Hive::LocalMachine, kSettingsRoot));
        old.WriteString("PATH", "/old");
        old.WriteString("_Setup_x", "7");
        CSettingsKey user;
        ASSERT_TRUE(user.OpenOrCreate(Hive::CurrentUser, kSettingsRoot));
    }
    {
        CSettingsKey accounts;
        ASSERT_TRUE(accounts.OpenOrCreate(Hive::LocalMachine,
                                          std::string(kSettingsRoot) + "\\EmailAccounts"));
        accounts.WriteString("a", "b");
    }
    // Both trees now hold _Setup_x, 1 for the user and 7 for the machine. The 7 expected below
    // shows that the machine-wide value wins when the trees are merged.
    CSettingsKey::WriteStringOnce("_Setup_x", "1", kSettingsRoot);
    Write(dir + "/Plugins/Jottings.so", "old");
    Write(dir + "/Plugins/Mine.so", "new");
    CopyResult r = Install(dir);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.migration.migrated);
    // Deleting a plugin is tied to the migration: Mine.so stays even now, and the second run below
    // leaves a new Jottings.so alone.
    EXPECT_EQ(r.migration.deletedPlugins, std::vector<std::string>{dir + "/Plugins/Jottings.so"});
    EXPECT_TRUE(FileExists(dir + "/Plugins/Mine.so"));
    EXPECT_EQ(RootValue("_Setup_x"), "7");
    // The migrated PATH was /old, so the installation has to write its own folder after the move
    // and not before it.
    EXPECT_EQ(RootValue("PATH"), dir);
    std::string text;
    CSettingsKey::ReadStringOnce("a", text, std::string(kSettingsRoot) + "\\EmailAccounts");
    EXPECT_EQ(text, "b");
    EXPECT_FALSE(CSettingsKey::KeyExists(Hive::LocalMachine, kSettingsRoot));

    // A second run finds no machine-wide tree and deletes nothing.
    Write(dir + "/Plugins/Jottings.so", "mine now");
    r = Install(dir);
    EXPECT_FALSE(r.migration.migrated);
    EXPECT_TRUE(FileExists(dir + "/Plugins/Jottings.so"));
}

TEST_F(InstallCase, TwoFoldersThenTheLastLeavesNothing) {
    std::string a = home + "/A/Mornbell";
    // Both installations write the same menu, desktop, autostart and icon paths, so after the
    // second one these files belong to b although the manifest of a names them too.
    std::string b = home + "/B/Mornbell";
    ASSERT_TRUE(Install(a).ok);
    ASSERT_TRUE(Install(b).ok); // PATH now names b
    Write(a + "/Reminders/Old_Reminders/x.rem", "r");
    // PATH names b by now, so a is removed as an installation that is not the current one and the
    // settings have to survive.
    RemovalReport ra = Remove(a, false);
    ASSERT_TRUE(ra.complete) << (ra.left.empty() ? ra.error : ra.left.front());
    EXPECT_FALSE(ra.last);
    EXPECT_FALSE(FolderExists(a));
    EXPECT_TRUE(FileExists(places.shared + "/mornbell_uninstall"));
    EXPECT_TRUE(FileExists(places.applications + "/" + kUninstallEntryName));
    EXPECT_TRUE(FileExists(places.applications + "/" + kMenuEntryName)) << "b's entry stays";
    // Both requests carry the same icon bytes, so comparing contents alone would wrongly let the
    // removal of a take it.
    EXPECT_TRUE(FileExists(places.icons + "/scalable/apps/kestrowan-mornbell.svg")) << "b's icon";
    EXPECT_TRUE(FileExists(places.autostart + "/kestrowan-mornbell.desktop"));
    EXPECT_EQ(Listed(), std::vector<std::string>{b});
    EXPECT_EQ(RootValue("PATH"), b);

    CSettingsKey accounts;
    // Creates the key for mail accounts so that the last removal has it to deal with. It is closed
    // again before the removal starts.
    ASSERT_TRUE(accounts.OpenOrCreate(Hive::CurrentUser, kEmailAccountsKey));
    accounts.Close();
    RemovalReport rb = Remove(b);
    ASSERT_TRUE(rb.complete);
    EXPECT_TRUE(rb.last);
    EXPECT_EQ(rb.uninstaller, places.shared + "/mornbell_uninstall");
    // The removal does not delete the shared uninstaller but reports its path for the caller to
    // finish. The test plays that part, and as rmdir takes only an empty folder, the last check
    // also shows that nothing else was left in there.
    unlink(rb.uninstaller.c_str());
    rmdir(places.shared.c_str());
    EXPECT_FALSE(CSettingsKey::KeyExists(Hive::CurrentUser, kSettingsRoot));
    // Nothing of the product is left in the home: only the empty folders
    // that were there before or belong to the desktop.
    for (const auto& e : std::filesystem::recursive_directory_iterator(home)) {
        EXPECT_TRUE(e.is_directory()) << e.path();
    }
    EXPECT_FALSE(FolderExists(places.shared));
}

TEST_F(InstallCase, ForeignFilesStayAndKeepTheSettingsAndTheListEntry) {
    std::string dir = home + "/Mornbell";
    ASSERT_TRUE(Install(dir).ok);
    Write(dir + "/notes.txt", "mine");
    Write(home + "/canary/precious", "alive");
    // Reminders is a folder name the program uses itself, here pointing outside the installation.
    // Removal has to take away the link without walking into it, or the canary would be lost.
    symlink((home + "/canary").c_str(), (dir + "/Reminders").c_str());
    std::filesystem::create_directories(dir + "/HTML_files");
    // The same trap with a link to a single file: the link may go, its target may not.
    symlink((home + "/canary/precious").c_str(), (dir + "/HTML_files/log").c_str());
    RemovalReport r = Remove(dir);
    EXPECT_FALSE(r.complete);
    EXPECT_FALSE(r.last);
    // Only the foreign file is reported, so both links are gone. PATH, the list row and the
    // manifest stay because the folder still counts as an installation.
    ASSERT_EQ(r.left.size(), 1u);
    EXPECT_NE(r.left[0].find("notes.txt"), std::string::npos);
    EXPECT_EQ(test::FileText(home + "/canary/precious"), "alive");
    EXPECT_EQ(test::FileText(dir + "/notes.txt"), "mine");
    EXPECT_FALSE(FileExists(dir + "/mornbell"));
    EXPECT_EQ(RootValue("PATH"), dir);
    EXPECT_EQ(Listed(), std::vector<std::string>{dir});
    EXPECT_TRUE(FileExists(dir + "/" + kManifestName)) << "a second run can finish";

    std::filesystem::remove(dir + "/notes.txt");
    // Once the foreign file is gone, the same call completes using the manifest that the first one
    // kept.
    r = Remove(dir);
    EXPECT_TRUE(r.complete);
    EXPECT_TRUE(r.last);
    EXPECT_FALSE(FolderExists(dir));
}

TEST_F(InstallCase, GuardRefusesFoldersThatAreNoInstallation) {
    std::string dir = home + "/Mornbell";
    ASSERT_TRUE(Install(dir).ok);
    Write(home + "/mornbell-notes/a", "a");
    symlink(dir.c_str(), (home + "/mornbell-link").c_str());
    // The link leads to a real installation and is refused all the same, as are a folder that
    // merely has a similar name, the home, its parent and the root.
    for (const std::string& folder :
         {home, home + "/mornbell-notes", home + "/mornbell-link", std::string("/"), tmp.Path()}) {
        // A refusal must come before any change, which the checks after the loop confirm on the
        // real installation and its settings.
        RemovalReport r = Remove(folder);
        EXPECT_TRUE(r.refused) << folder;
        EXPECT_FALSE(r.error.empty());
    }
    EXPECT_TRUE(FileExists(dir + "/mornbell"));
    EXPECT_TRUE(FileExists(home + "/mornbell-notes/a"));
    EXPECT_TRUE(CSettingsKey::KeyExists(Hive::CurrentUser, kSettingsRoot));
}

TEST_F(InstallCase, KeepingDataLeavesRemindersMailAndSettings) {
    std::string dir = home + "/Mornbell";
    ASSERT_TRUE(Install(dir).ok);
    Write(dir + "/Reminders/a.rem", "event");
    Write(dir + "/email_messages/Inbox/1.zq_mail", "mail");
    RemovalReport r = Remove(dir, true, true);
    // Data that was kept on purpose does not count as left over, so the removal is still complete
    // although the folder remains.
    ASSERT_TRUE(r.complete) << (r.left.empty() ? r.error : r.left.front());
    EXPECT_EQ(test::FileText(dir + "/Reminders/a.rem"), "event");
    EXPECT_EQ(test::FileText(dir + "/email_messages/Inbox/1.zq_mail"), "mail");
    EXPECT_FALSE(FileExists(dir + "/mornbell"));
    EXPECT_FALSE(FolderExists(dir + "/Languages"));
    // The setting still names the folder, so the kept data can be found again.
    EXPECT_EQ(RootValue("PATH"), dir);
    // Installing again finds the data.
    ASSERT_TRUE(Install(dir).ok);
    EXPECT_EQ(test::FileText(dir + "/Reminders/a.rem"), "event");
}

TEST_F(InstallCase, OutsideEntriesOfAnotherInstallationStay) {
    std::string dir = home + "/Mornbell";
    ASSERT_TRUE(Install(dir).ok);
    std::string menu = places.applications + "/" + kMenuEntryName;
    // Same path as in the manifest, but now with an Exec line that starts a program elsewhere.
    // Such a file belongs to someone else: it stays, and it does not make the removal incomplete.
    // The untouched desktop entry still goes.
    Write(menu, "[Desktop Entry]\nType=Application\nName=Other\nExec=/opt/other/Launch\n");
    RemovalReport r = Remove(dir);
    EXPECT_TRUE(r.complete);
    EXPECT_TRUE(FileExists(menu));
    EXPECT_FALSE(FileExists(places.desktop + "/" + kMenuEntryName));
}
