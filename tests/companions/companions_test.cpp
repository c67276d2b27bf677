// The companion programs' logic: versions compared part by part, a backup
// and its restore, and programs started by argument vector.
#include "common/secret.h"
#include "common/settings_key.h"
#include "companions/backup.h"
#include "companions/version_check.h"
#include "platform/start_program.h"
#include "tests/support/fifo_guard.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

using namespace mornbell;
using namespace mornbell::companions;
namespace fs = std::filesystem;

namespace {

// Missing parent folders are made first, and an existing file is replaced. Binary mode keeps bytes
// as given, and the stream is a temporary, so the file is closed before the function returns.
void Write(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A failed ASSERT leaves this helper alone; the test that called it carries on, with the failure
// recorded.
void Put(const std::string& key, const std::string& name, const std::string& text) {
    CSettingsKey k;
    ASSERT_TRUE(k.OpenOrCreate(Hive::CurrentUser, key));
    ASSERT_TRUE(k.WriteString(name, text));
}

std::string Get(const std::string& key, const std::string& name) {
    CSettingsKey k;
    return k.Open(Hive::CurrentUser, key) ? k.Text(name) : "<none>";
}

TEST(Versions, ComparedPartByPart) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // Parts compare as numbers, so 1.10 is above 1.3 and 1.03 equals 1.3. A missing part counts as
    // zero, which makes 1.3 equal to 1.3.0.
    const Case cases[] = {
        {"1.10", "1.3", 1},   {"1.3", "1.3.0", 0}, {"2", "1.9.9", 1},
        {"1.3", "1.3.1", -1}, {"0.9", "1.0", -1},  {"1.03", "1.3", 0},
    };
    for (const Case& c : cases) {
        int got = CompareVersions(VersionParts(c.a), VersionParts(c.b));
        // The comparison promises no more than a sign, so the result is reduced to -1, 0 or 1: a
        // result of 7 would give 1 - 0 = 1.
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
    }
    // A text that is not wholly numbers joined by single dots gives no parts at all, rather than
    // the parts that could be read. The last entry is all digits but too large for 32 bits.
    for (const char* bad : {"", "1.", ".1", "1..2", "1.3a", "v1.3", "1.3 beta", "99999999999"}) {
        EXPECT_TRUE(VersionParts(bad).empty()) << bad;
    }
}

TEST(Versions, PublishedTextNamesAnHttpsPageOnly) {
    // The version is on the first line and the page on the second, with either kind of line
    // ending.
    PublishedVersion p = ParseVersionText("1.4\r\nhttps://example.org/get\r\n");
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.version, "1.4");
    EXPECT_EQ(p.downloadPage, "https://example.org/get");
    // A refused page does not spoil the version: the result is still ok and just the page is left
    // empty.
    p = ParseVersionText("1.4\nhttp://example.org/get\n");
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.downloadPage, "") << "no plain http page";
    EXPECT_FALSE(ParseVersionText("<html>moved</html>").ok);
}

// Builds a small program folder and settings tree for each test, with the awkward content a backup
// must handle: bytes that are not text, a symbolic link, a folder that is not backed up, and names
// and values that contain the export's own separators.
class Backup : public ::testing::Test {
protected:
    void SetUp() override {
        // The provider reads keyByte when it is called, so a test can act as another machine by
        // changing that field. It captures this fixture, which is why TearDown must take it out
        // again.
        SetSecretKeyProvider([this](SecretKey& k) {
            k.fill(keyByte);
            return true;
        });
        program = folder / "prog";
        // The length is given because the bytes include a NUL; without it the string would end
        // after "rem". The six bytes are r, e, m, NUL, CR and LF.
        Write(program + "/Reminders/2026_04_02.rem", std::string("rem\0\r\n", 6));
        Write(program + "/Reminders/Old_Reminders/2020_01_01.rem", "old");
        Write(program + "/Anti_spam_filters/one.flt", "filter");
        Write(program + "/email_messages/Inbox/a.zq_mail", std::string(200000, 'm'));
        Write(program + "/Plugins/not_backed_up.so", "lib");
        Write(folder / "canary", "secret outside");
        // The link leads out of the program folder. Following it would put the outside text into
        // the backup, and writing through it on a restore would change the canary file.
        fs::create_symlink(folder / "canary", program + "/Reminders/link.rem");
        Put(kSettingsRoot, "PATH", program);
        // The export writes one name=value line for each value, so line breaks, percent signs and
        // equals signs inside a value, and the equals sign in the name below, must survive the
        // trip.
        Put(kSettingsRoot, "odd", "two\r\nlines, 100% = sure");
        Put(std::string(kSettingsRoot) + "\\EmailAccounts", "we=ird", "value");
        std::string stored;
        // The stored form is made with key byte 1 and can be opened again while the provider still
        // gives that key.
        ASSERT_TRUE(ProtectSecret("hunter2", stored));
        Put(std::string(kSettingsRoot) + "\\EmailAccounts", "Konto1_password", stored);
    }
    void TearDown() override { SetSecretKeyProvider(nullptr); }

    test::TempSettingsStore store;
    test::TempFolder folder;
    std::string program;
    uint8_t keyByte = 1;
};

TEST_F(Backup, RoundTripKeepsWhatItReplacesAndNamesThePasswords) {
    // The media folder does not exist yet, so the backup has to create the parent as well as the
    // target.
    std::string target = folder / "media/ZQ_CONFIG";
    BackupResult b = RunBackup(program, target);
    ASSERT_TRUE(b.ok) << b.error;
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // The backup holds mail and settings, so the folder is open to its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(test::FileText(target + "/Reminders/2026_04_02.rem"), std::string("rem\0\r\n", 6));
    EXPECT_EQ(test::FileText(target + "/email_messages/Inbox/a.zq_mail").size(), 200000u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(target + "/Reminders/link.rem")))
        << "links are not followed";
    EXPECT_FALSE(fs::exists(target + "/Plugins"));
    // Two reminders, one filter and one mail make four, and settings.txt is the fifth. The link
    // and the plugin are not counted.
    EXPECT_EQ(b.files, 5);
    std::string exported = test::FileText(target + "/settings.txt");
    EXPECT_EQ(exported.find("hunter2"), std::string::npos) << "passwords only protected";

    // Things change; another machine has another key.
    Write(program + "/Reminders/2026_04_02.rem", "edited later");
    fs::remove(program + "/Anti_spam_filters/one.flt");
    Put(kSettingsRoot, "odd", "changed");
    Put(kSettingsRoot, "new", "stays");
    // From here the password protected with key byte 1 can no longer be opened, so the restore has
    // to name it for typing in again.
    keyByte = 2;

    RestoreResult r = RestoreBackup(target, program);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(test::FileText(program + "/Reminders/2026_04_02.rem"), std::string("rem\0\r\n", 6));
    EXPECT_EQ(test::FileText(program + "/Anti_spam_filters/one.flt"), "filter");
    EXPECT_EQ(Get(kSettingsRoot, "odd"), "two\r\nlines, 100% = sure");
    EXPECT_EQ(Get(std::string(kSettingsRoot) + "\\EmailAccounts", "we=ird"), "value");
    // A restore writes what the backup has and does not clear the rest, so a value added later
    // survives.
    EXPECT_EQ(Get(kSettingsRoot, "new"), "stays");
    ASSERT_FALSE(r.kept.empty());
    // What the restore overwrites is first put aside in the folder named by kept, both the files
    // and an export of the settings as they were.
    EXPECT_EQ(test::FileText(r.kept + "/Reminders/2026_04_02.rem"), "edited later");
    EXPECT_NE(test::FileText(r.kept + "/settings.txt").find("odd=changed"), std::string::npos);
    // A password is named by its full key path and value name, since several accounts may each
    // have one.
    EXPECT_EQ(r.passwordsToType,
              (std::vector<std::string>{std::string(kSettingsRoot) + "\\EmailAccounts\\" +
                                        "Konto1_password"}));
    EXPECT_EQ(test::FileText(folder / "canary"), "secret outside");
    // Searching backwards from position 0 can match at the very start alone, so this tests for a
    // prefix. Such a name would be a temporary file the restore had not renamed or removed.
    for (const auto& e : fs::directory_iterator(program + "/Reminders")) {
        EXPECT_NE(e.path().filename().string().rfind(".restore-", 0), 0u) << "no temp left";
    }
}

// Lists files and folders by path relative to the root, hidden names included. A set makes the
// comparison independent of the order in which the file system returns them.
std::set<std::string> Tree(const std::string& root) {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        names.insert(fs::relative(e.path(), root).string());
    }
    return names;
}

TEST_F(Backup, ASecondBackupTakesTheFoldersAsTheyAreKeepsWhatTheyLostAndLeavesNothingHidden) {
    std::string target = folder / "ZQ_CONFIG";
    ASSERT_TRUE(RunBackup(program, target).ok);
    // What a backup that stopped half way would have left.
    Write(target + "/.backup-Reminders-x1y2z3/2026_04_02.rem", "half");
    // One file edited, one added in a new folder and one deleted: the second backup must take the
    // first two and still hold the third.
    Write(program + "/Reminders/2026_04_02.rem", "edited");
    Write(program + "/Reminders/Later/2026_05_05.rem", "new");
    fs::remove(program + "/Reminders/Old_Reminders/2020_01_01.rem");
    ASSERT_TRUE(test::MakeFifo(program + "/Reminders/pipe.rem"));
    BackupResult b;
    // Opening a FIFO for reading blocks until a writer appears, so the backup runs inside a helper
    // that fails the test instead of letting it hang.
    ASSERT_TRUE(test::ReturnsWithoutWaitingOn(program + "/Reminders/pipe.rem", [&] {
        b = RunBackup(program, target);
    })) << "a FIFO is left out, never opened";
    ASSERT_TRUE(b.ok) << b.error;
    // Again four files and settings.txt. The deleted reminder remains in the backup but is not
    // counted, as it was not copied this time.
    EXPECT_EQ(b.files, 5);
    // The whole tree must match exactly, so the half-finished .backup- folder would show up here
    // if it had not been cleared away.
    EXPECT_EQ(Tree(target), (std::set<std::string>{
                                "settings.txt", "Reminders", "Reminders/2026_04_02.rem",
                                "Reminders/Later", "Reminders/Later/2026_05_05.rem",
                                "Reminders/Old_Reminders", "Reminders/Old_Reminders/2020_01_01.rem",
                                "Anti_spam_filters", "Anti_spam_filters/one.flt", "email_messages",
                                "email_messages/Inbox", "email_messages/Inbox/a.zq_mail"}))
        << "the folders as they are now, with no link and no FIFO, and what they lost";
    EXPECT_EQ(test::FileText(target + "/Reminders/2026_04_02.rem"), "edited");
    EXPECT_EQ(test::FileText(target + "/Reminders/Old_Reminders/2020_01_01.rem"), "old")
        << "deleted since: the backup still holds it, for a restore";
    for (const char* path :
         {"/Reminders", "/Reminders/Later", "/Reminders/Later/2026_05_05.rem", "/settings.txt"}) {
        struct stat st {};
        ASSERT_EQ(stat((target + path).c_str(), &st), 0) << path;
        // Folders need the execute bit to be entered, so they get 0700 and files 0600. The new
        // subfolder is listed because its mode must be as strict as that of the top one.
        EXPECT_EQ(st.st_mode & 0777, S_ISDIR(st.st_mode) ? 0700u : 0600u) << path;
    }
}

TEST_F(Backup, SameKeyRestoresWithoutPasswordsToType) {
    std::string target = folder / "ZQ_CONFIG";
    ASSERT_TRUE(RunBackup(program, target).ok);
    // With the key unchanged, the stored password still opens and none has to be typed again.
    RestoreResult r = RestoreBackup(target, program);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.passwordsToType.empty());
    EXPECT_EQ(r.kept, "") << "nothing replaced, nothing kept";
}

TEST_F(Backup, RefusedInputsChangeNothing) {
    std::string target = folder / "ZQ_CONFIG";
    ASSERT_TRUE(RunBackup(program, target).ok);
    struct Case {
        const char* name;
        std::string settings;
        const char* says;
    };
    // An export must start with its header line, name keys below the settings root alone, and name
    // a key before the first value. Each row breaks one of these rules.
    const Case cases[] = {
        {"not an export", "[Software]\nx=1\n", "not a settings export"},
        {"a key outside", "# Mornbell settings 1\n[Software\\Other]\nx=1\n", "outside"},
        {"a value before any key", "# Mornbell settings 1\nx=1\n", "damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImportResult r = ImportSettings(c.settings);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
    }
    // The second row names this key; it must not have been created before the refusal.
    EXPECT_FALSE(CSettingsKey::KeyExists(Hive::CurrentUser, "Software\\Other"));
    EXPECT_FALSE(RunBackup(program, "relative/ZQ_CONFIG").ok);
    // A target inside a folder being backed up would make the backup copy itself.
    BackupResult inside = RunBackup(program, program + "/Reminders/ZQ_CONFIG");
    EXPECT_FALSE(inside.ok);
    EXPECT_NE(inside.error.find("inside"), std::string::npos) << inside.error;
    // A regular file stands where the parent folder should be, so the target cannot be created.
    Write(folder / "file", "x");
    EXPECT_FALSE(RunBackup(program, folder / "file/ZQ_CONFIG").ok);
    // This text differs from the backed-up one, so a restore that copied files before checking the
    // settings would be noticed.
    Write(program + "/Reminders/2026_04_02.rem", "mine");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(target + "/settings.txt", c.settings);
        EXPECT_FALSE(RestoreBackup(target, program).ok);
        EXPECT_EQ(test::FileText(program + "/Reminders/2026_04_02.rem"), "mine")
            << "nothing restored";
    }
}

TEST(StartProgram, ArgumentsReachTheProgramAsTheyAre) {
    test::TempFolder folder;
    // To a shell this would be several words, a second command, a variable and a substitution.
    // Passed as one argument it is simply an odd file name.
    std::string name = folder / "a b; touch pwned $HOME `id` %s";
    std::string error;
    ASSERT_TRUE(platform::StartDetached("/usr/bin/touch", {name}, error)) << error;
    // The program runs detached, so its file may appear after the call returns. The wait ends as
    // soon as it does, or after 100 times 20 ms, two seconds.
    for (int i = 0; i < 100 && !fs::exists(name); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(fs::exists(name));
    EXPECT_FALSE(fs::exists(folder / "pwned"));
    // A program that cannot be started is reported to the caller, with the system's own reason in
    // the text.
    EXPECT_FALSE(platform::StartDetached(folder / "missing", {}, error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

} // namespace
