/*
 * Runs the program's start inside a temporary folder and settings store, with a host that records
 * what it is told instead of showing it. The tests of a full start put values or files in place,
 * pick what the search for another instance will report, and call Run. They then compare the
 * outcome with the recorded calls, the stored settings and the files left behind. The program
 * folder and boot log path are process-wide, so the fixture resets both after each test.
 */
#include "common/app_state.h"
#include "common/atomic_file.h"
#include "common/boot_log.h"
#include "common/path_case.h"
#include "common/settings_key.h"
#include "core/startup_sequence.h"
#include "platform/fake/fake_single_instance.h"
#include "platform/program_folder.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

using namespace mornbell;

namespace {

class FakeHost : public StartupHost {
public:
    explicit FakeHost(platform::SingleInstance::Outcome outcome) : instance(outcome) {}
    void ShowError(const std::string& text, const std::string& caption) override {
        errors.push_back(caption + ": " + text);
    }
    // An empty chosen gives the suggestion back, so a test that leaves it alone gets the suggested
    // path, whether or not such a file exists.
    std::string ChooseLanguageFile(const std::string& suggested) override {
        offered = suggested;
        return chosen.empty() ? suggested : chosen;
    }
    void Beep() override { ++beeps; }
    platform::SingleInstance& Instance() override { return instance; }
    void LoadLanguage(const std::string& path) override { loaded = path; }

    platform::FakeSingleInstance instance;
    std::vector<std::string> errors;
    // Stays empty as long as no language file is asked for, which lets a test prove that the
    // question was skipped.
    std::string offered;
    std::string chosen;
    std::string loaded;
    int beeps = 0;
};

class StartupTest : public ::testing::Test {
protected:
    // program keeps its trailing slash because names are appended to it directly. The folder has
    // to exist before the language file is written into it. That file is English.lan, while the
    // start suggests English_language.lan, which is not created here.
    void SetUp() override {
        program = folder.Path() + "/prog/";
        std::filesystem::create_directories(program + "Languages");
        language = program + "Languages/English.lan";
        WriteFileAtomically(language, "0001:x\r\n");
        platform::SetProgramFolderForTests(program);
    }
    void TearDown() override {
        platform::SetProgramFolderForTests("");
        SetBootLogPath("");
    }
    // A failed ASSERT leaves this helper but not the calling test, which goes on without the
    // value.
    void SetRoot(const std::string& name, const std::string& text) {
        CSettingsKey key;
        ASSERT_EQ(key.OpenOrCreate(Hive::CurrentUser, kSettingsRoot), 1);
        key.WriteString(name, text);
    }
    std::string Root(const std::string& name) {
        CSettingsKey key;
        key.Open(Hive::CurrentUser, kSettingsRoot);
        return key.Text(name);
    }
    StartupOutcome Run(FakeHost& host) { return RunStartup(host, state); }

    test::TempSettingsStore store;
    test::TempFolder folder;
    std::string program;
    std::string language;
    StartupState state;
};

// No PATH is stored beforehand and no boot.log is expected. AnotherCopyIsAskedToShowItself stores
// PATH alone and does get a log.
TEST_F(StartupTest, FirstRunCreatesFoldersKeysAndPathWithoutBootLog) {
    FakeHost host(platform::SingleInstance::Outcome::Primary);
    // Without this the missing suggested file would come back and the run would end as Fatal.
    host.chosen = language;
    ASSERT_EQ(Run(host), StartupOutcome::Run);
    EXPECT_TRUE(host.errors.empty());
    EXPECT_EQ(host.offered, program + "Languages/English_language.lan");
    for (const char* sub : {"Languages", "Plugins", "Anti_spam_filters", "HTML_files",
                            "email_messages", "Reminders", "Reminders/Old_Reminders"}) {
        EXPECT_TRUE(FolderExists(program + sub)) << sub;
    }
    EXPECT_EQ(Root("PATH"), program.substr(0, program.size() - 1));
    EXPECT_EQ(Root("szLanguagePath"), language);
    EXPECT_EQ(host.loaded, language);
    CSettingsKey kill;
    ASSERT_EQ(kill.Open(Hive::CurrentUser, kWindowsToKillKey), 1);
    EXPECT_EQ(kill.Text("_ENABLE_IE"), "1");
    EXPECT_EQ(kill.Text("_ENABLE_Netscape"), "1");
    EXPECT_EQ(CSettingsKey::KeyExists(Hive::CurrentUser, kEmailAccountsKey), 1);
    EXPECT_FALSE(FileExists(program + "boot.log"));
    EXPECT_EQ(g_remindersFolder, program + "Reminders/");
    EXPECT_EQ(state.windowTitle, "Mornbell  ");
}

TEST_F(StartupTest, LaterRunWritesBootLogStepsInOrder) {
    SetRoot("PATH", program.substr(0, program.size() - 1));
    SetRoot("szLanguagePath", language);
    SetRoot("CURRENT_VERSION", "1.3");
    // Old content that must vanish: if the run appended to the log, the exact comparison below
    // would fail on this text.
    WriteFileAtomically(program + "boot.log", "left from an earlier run\r\n");
    FakeHost host(platform::SingleInstance::Outcome::Primary);
    ASSERT_EQ(Run(host), StartupOutcome::Run);
    std::string log;
    ReadWholeFile(program + "boot.log", log);
    EXPECT_EQ(log, "Initialization...\r\n"
                   "Checking for other instances...\r\n"
                   "Loading controls...\r\n"
                   "Checking for registry and some files...\r\n");
    EXPECT_TRUE(host.offered.empty()) << "the stored language file was used";
    // The product title has one space before the version, the window title two. The search for
    // another instance goes by the window title.
    EXPECT_EQ(g_productTitle, "Mornbell 1.3");
    EXPECT_EQ(state.windowTitle, "Mornbell  1.3");
    EXPECT_EQ(host.instance.askedTitle, "Mornbell  1.3");
}

TEST_F(StartupTest, AStoreThatTakesNoWritesStopsTheStartWithItsReason) {
    SetRoot("PATH", program.substr(0, program.size() - 1));
    SetRoot("szLanguagePath", language);
    // A copy that this process has not opened yet, made read-only by the user.
    const std::string readOnly = folder.Path() + "/read-only.sqlite3";
    // Copied after the two values are stored, because the run reads its settings from this copy.
    std::filesystem::copy_file(store.UserFile(), readOnly);
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read);
    SetSettingsStorePath(Hive::CurrentUser, readOnly);
    FakeHost host(platform::SingleInstance::Outcome::Primary);
    EXPECT_EQ(Run(host), StartupOutcome::Fatal);
    // Switched back before the first ASSERT, since a failing one leaves the test early and the
    // path would stay on the read-only copy.
    SetSettingsStorePath(Hive::CurrentUser, store.UserFile());
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_NE(host.errors[0].find(readOnly), std::string::npos) << host.errors[0];
    EXPECT_NE(host.errors[0].find("read-only"), std::string::npos) << host.errors[0];
}

TEST_F(StartupTest, AnotherCopyIsAskedToShowItself) {
    SetRoot("PATH", program.substr(0, program.size() - 1));
    FakeHost host(platform::SingleInstance::Outcome::OtherShown);
    EXPECT_EQ(Run(host), StartupOutcome::OtherShown);
    EXPECT_EQ(host.beeps, 1);
    std::string log;
    ReadWholeFile(program + "boot.log", log);
    EXPECT_EQ(log, "Initialization...\r\nChecking for other instances...\r\nOther instance "
                   "found...\r\n");
    EXPECT_FALSE(FolderExists(program + "Plugins")) << "nothing more is done";
}

// Beeps as for a copy that shows itself, but a copy that does not answer must not block the start,
// so the outcome is Run.
TEST_F(StartupTest, SilentOtherCopyLetsThisOneStartFully) {
    SetRoot("szLanguagePath", language);
    FakeHost host(platform::SingleInstance::Outcome::OtherSilent);
    EXPECT_EQ(Run(host), StartupOutcome::Run);
    EXPECT_EQ(host.beeps, 1);
}

// The product title takes "1.3" but drops "0", plain text and an empty version. The window title
// does no such filtering, so "beta" stays in it.
TEST_F(StartupTest, ProductTitleRule) {
    EXPECT_EQ(MakeProductTitle("1.3"), "Mornbell 1.3");
    EXPECT_EQ(MakeProductTitle("0"), "Mornbell");
    EXPECT_EQ(MakeProductTitle("beta"), "Mornbell");
    EXPECT_EQ(MakeProductTitle(""), "Mornbell");
    EXPECT_EQ(MakeWindowTitle("beta"), "Mornbell  beta");
}

// chosen is left empty, so the host answers with the suggested English_language.lan, which does
// not exist either. The setting still ends up with that path, although the run gives up without
// calling LoadLanguage.
TEST_F(StartupTest, MissingLanguageFileAfterCancelIsFatal) {
    SetRoot("szLanguagePath", program + "Languages/Deleted.lan");
    FakeHost host(platform::SingleInstance::Outcome::Primary);
    EXPECT_EQ(Run(host), StartupOutcome::Fatal);
    EXPECT_EQ(Root("szLanguagePath"), program + "Languages/English_language.lan")
        << "the suggested default is kept";
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0], "FATAL ERROR: I can't use your language file :(\nPlease repat all "
                              "steps once again and select another file");
    EXPECT_TRUE(host.loaded.empty());
}

TEST_F(StartupTest, NotifiedLogIsDeletedWhenAskedTo) {
    SetRoot("szLanguagePath", language);
    SetRoot("_Setup_Email_DONOT_NotifyOnlyOnce", "1");
    // This name differs from HTML_files only in case. The run has to find the folder as it stands,
    // both to delete the log inside it and to avoid making a second one.
    std::filesystem::create_directories(program + "html_files");
    WriteFileAtomically(program + "html_files/__notified_messages.log", "x");
    FakeHost host(platform::SingleInstance::Outcome::Primary);
    ASSERT_EQ(Run(host), StartupOutcome::Run);
    EXPECT_FALSE(FileExists(program + "html_files/__notified_messages.log"));
    EXPECT_FALSE(FolderExists(program + "HTML_files")) << "the existing folder is matched";
}

TEST_F(StartupTest, FolderFailures) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root can write into read-only folders";
    }
    SetRoot("szLanguagePath", language);
    // 0500 allows reading and entering the folder but not creating anything in it. Languages is
    // already there from SetUp, so the first message is about Plugins.
    chmod(program.c_str(), 0500);
    FakeHost host(platform::SingleInstance::Outcome::Primary);
    EXPECT_EQ(Run(host), StartupOutcome::Fatal);
    // Write permission comes back before an ASSERT can end the test, so that the folder's contents
    // can be removed again.
    chmod(program.c_str(), 0700);
    ASSERT_GE(host.errors.size(), 2u);
    EXPECT_EQ(host.errors[0], "ERROR: Can't create PLUGINS directory");
    EXPECT_EQ(host.errors[1], "ERROR: Can't create FILTERS directory");
}

// The start reports the failure and goes on. The same obstacle in place of Reminders ends it, as
// the next test shows.
TEST_F(StartupTest, PluginsFolderFailureIsNotFatal) {
    SetRoot("szLanguagePath", language);
    // A file where the folder should be cannot become a folder, even for root.
    WriteFileAtomically(program + "Plugins", "not a folder");
    FakeHost host(platform::SingleInstance::Outcome::Primary);
    EXPECT_EQ(Run(host), StartupOutcome::Run);
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0], "ERROR: Can't create PLUGINS directory");
}

TEST_F(StartupTest, RemindersFolderFailureIsFatal) {
    SetRoot("szLanguagePath", language);
    WriteFileAtomically(program + "Reminders", "not a folder");
    FakeHost host(platform::SingleInstance::Outcome::Primary);
    EXPECT_EQ(Run(host), StartupOutcome::Fatal);
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0], "ERROR: Can't create REMINDERS directory");
}

} // namespace
