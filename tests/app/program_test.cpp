// The whole program as app/ wires it, with fakes only at the platform edge
// (tray, sound, clock changes) and a real Dovecot for the mail (started by
// run_with_dovecot.py). A wire that is missing fails here.
#include "app/program.h"
#include "common/app_state.h"
#include "common/language_table.h"
#include "common/secret.h"
#include "common/settings_key.h"
#include "core/tray_menu_store.h"
#include "core/ui/property_application.h"
#include "core/ui/tray_icons.h"
#include "core/ui/tray_menu.h"
#include "mail/mail_account.h"
#include "mail/mail_check.h"
#include "mail/message_lists.h"
#include "mail/ui/email_page.h"
#include "notify/balloon_queue.h"
#include "platform/fake/fake_clock_change.h"
#include "platform/fake/fake_sound.h"
#include "platform/fake/fake_tray.h"
#include "platform/instance_request.h"
#include "plugins/plugin_folder.h"
#include "plugins/ui/plugin_collection.h"
#include "plugins/ui/plugin_pp.h"
#include "reminders/reminder_files.h"
#include "reminders/reminder_item.h"
#include "tests/plugins/plugin_fixtures.h"
#include "tests/reminders/reminder_test_support.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace mornbell;
using namespace mornbell::reminders;
using namespace mornbell::notify;

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

// Runs the event loop until `done` or the time is up.
template <typename F> bool WaitUntil(F done, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QTest::qWait(20);
    }
    return true;
}

bool SetRootValue(const char* name, const char* text) {
    CSettingsKey root;
    return root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot) && root.WriteString(name, text);
}

// Delivers one more message into the Dovecot mailbox.
void Deliver(const std::string& subject) {
    static int n = 0;
    std::string path = Env("POP3_MAILDIR") + "/new/wired." + std::to_string(++n) + ".mornbell";
    std::ofstream out(path, std::ios::binary);
    out << "From: sender@example.org\r\nTo: user@example.org\r\nSubject: " << subject
        << "\r\nMessage-ID: <wired" << n << "@example.org>\r\nDate: Mon, 13 May 2024 10:00:00 "
        << "+0000\r\n\r\nbody\r\n";
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetSecretKeyProvider([](SecretKey& k) {
            k.fill(9);
            return true;
        });
        std::string lan = test::SourceDir() + "/data/English.lan";
        LanguageLine(0, 1, lan.c_str());
        auto sound = std::make_unique<platform::FakeSound>();
        sound_ = sound.get();
        platform::SetProcessSound(std::move(sound));
        data = folder.Path() + "/";
        std::filesystem::create_directories(data + "HTML_files");
        std::filesystem::create_directories(data + "Reminders/Old_Reminders");
        mail::ProcessMessageLists().Clear();
        mail::ProcessMessageLists().SetDataFolder(data);
        ProcessBalloonQueue().Withdraw([](const BalloonRequest&) { return true; });
        g_stopThreads = 0;
        g_mailIconVisible = 0;
        mail::ProcessMailAccounts().Load();
    }
    void TearDown() override {
        program.reset();
        mail::ProcessMessageLists().Clear();
        SetSecretKeyProvider(nullptr);
    }

    void AddAccount() {
        mail::AccountForm f = mail::NewAccountForm(0);
        f.email = "wired@example.org";
        f.shortName = "wired";
        f.password = Env("POP3_PASSWORD");
        f.pop3Server = "127.0.0.1";
        f.port = std::atoi(Env("POP3_PORT").c_str());
        f.security = mail::TlsMode::None;
        f.useCustomLogin = true;
        f.customLogin = Env("POP3_USER");
        f.enabled = true;
        // Checked only when asked: the test decides when a check runs.
        f.interval = 86400;
        ASSERT_GE(mail::ProcessMailAccounts().Add(f), 0);
    }

    void Build() {
        app::ProgramSetup setup;
        setup.programFolder = data;
        setup.privateFolder = folder.Path() + "/private";
        setup.reminderFolders = ReminderFolders::Below(data + "Reminders/");
        setup.clock = [this] { return now; };
        setup.clockWatch = std::make_unique<platform::FakeClockChangeWatch>();
        setup.startTimers = false;
        setup.trayAvailable = true;
        program = std::make_unique<app::Program>(std::move(setup), tray);
        program->Start();
    }

    size_t Listed() { return mail::ProcessMessageLists().SnapshotOfAccount(0).records.size(); }

    test::TempSettingsStore store;
    test::TempFolder folder;
    std::string data;
    platform::FakeTray tray;
    platform::FakeSound* sound_ = nullptr;
    std::time_t now = test::Local(2024, 5, 14, 12, 0, 0);
    std::unique_ptr<app::Program> program;
};

TEST_F(ProgramTest, MailIsCheckedOnRequestAndAnnouncedAfterTheMailTabWasSeen) {
    AddAccount();
    Build();
    CPropertyAPPLICATION& window = program->Window();
    ASSERT_FALSE(window.isVisible()) << "the window starts in the tray";
    ASSERT_TRUE(tray.principalShown);
    // The first pass of the thread checks every account; wait for it so
    // that the later check is the one the menu asks for.
    ASSERT_TRUE(WaitUntil([&] { return Listed() > 0 && g_mailCheckRunning == 0; }));
    size_t before = Listed();

    // "Check for new mail now" from the tray menu: the window comes up on
    // the e-mail tab and the account is checked.
    Deliver("asked for");
    RunTrayCommand(kTrayCheckMail, program->TrayIcons());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.Tabs()->currentIndex(), 1);
    ASSERT_TRUE(WaitUntil([&] { return Listed() == before + 1; }))
        << "the menu's check reached the server";
    ASSERT_TRUE(WaitUntil([&] { return g_mailCheckRunning == 0; }));

    // The user goes to the reminders and back to the e-mail tab, then hides
    // the window: new mail is announced with the icon and a balloon, not
    // only a sound.
    window.Tabs()->setCurrentIndex(0);
    window.Tabs()->setCurrentIndex(1);
    window.HideToTray();
    ASSERT_FALSE(window.isVisible());
    ProcessBalloonQueue().Withdraw([](const BalloonRequest&) { return true; });
    tray.mailShown = false;
    Deliver("while hidden");
    mail::RequestCheckAll();
    ASSERT_TRUE(WaitUntil([&] { return tray.mailShown; })) << "the mail icon came";
    EXPECT_TRUE(WaitUntil([&] { return ProcessBalloonQueue().Size() > 0; })) << "a balloon too";

    // The icon stays while the mail is listed and shows the count.
    std::vector<int> counts;
    for (int i = 0; i < 4; ++i) {
        program->MailIcon().Tick();
        ASSERT_TRUE(tray.mailShown) << "tick " << i;
        counts.push_back(tray.mailCount);
    }
    EXPECT_NE(std::find(counts.begin(), counts.end(), static_cast<int>(Listed())), counts.end());

    // A click on the principal icon that shows the e-mail tab takes the
    // mail icon away.
    tray.principalEvents->Clicked();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(tray.mailShown);
}

TEST_F(ProgramTest, ADueReminderFlashesTheTrayAndTheMenuDismissesIt) {
    CReminder r = test::Event(2024, 5, 14, 12, 10);
    r.m_bRemind = 1;
    r.m_strLead1 = "15 minutes";
    r.m_strLead2 = "-----";
    auto name = MakeReminderFileName(data + "Reminders/", 2024, 5, 14);
    ASSERT_TRUE(name && SaveReminder(*name, r));
    Build();
    EXPECT_NE(tray.attention, platform::TrayAttention::None) << "the icon asks for attention";
    ASSERT_FALSE(g_dueList.empty());

    SaveTrayMenu({kTrayDeleteReminders});
    QMenu* menu = BuildTrayMenu(program->TrayIcons());
    bool deleteEnabled = false;
    for (QAction* a : menu->actions()) {
        if (a->data().toInt() == kTrayDeleteReminders) {
            deleteEnabled = a->isEnabled();
        }
    }
    delete menu;
    EXPECT_TRUE(deleteEnabled) << "the menu knows a reminder is due";

    RunTrayCommand(kTrayDeleteReminders, program->TrayIcons());
    EXPECT_TRUE(g_dueList.empty());
    EXPECT_EQ(tray.attention, platform::TrayAttention::None) << "the principal picture is back";
    EXPECT_EQ(tray.principal.picture, platform::TrayPicture::Date);
}

TEST_F(ProgramTest, ChangesMadeByAnotherProgramAreReadWhenItSaysSo) {
    Build();
    mail::CEmailPP& page = program->Mail();
    ASSERT_EQ(page.Accounts()->count(), 1) << "only the tab of all accounts";
    // What mornbellctl mail add-account and settings set write, from their
    // own process: the store changes, the list in memory does not.
    mail::AccountForm f = mail::NewAccountForm(0);
    f.email = "outside@example.org";
    f.shortName = "outside";
    f.password = "pw";
    f.pop3Server = "127.0.0.1";
    ASSERT_TRUE(mail::WriteAccount(0, f));
    ASSERT_TRUE(SetRootValue("APPLICATION_USE_MULTILINE_TABS", "1"));
    ASSERT_TRUE(SetRootValue("_DONT_SHOW_TODAY_ON_TRAYICON", "1"));
    QTest::qWait(100);
    EXPECT_EQ(page.Accounts()->count(), 1);
    EXPECT_FALSE(program->Window().MultilineTabs());

    platform::SingleInstance::Requests told;
    told.changed = platform::kChangedAccounts;
    program->Serve(told);
    ASSERT_TRUE(WaitUntil([&] { return page.Accounts()->count() == 2; }, 5000))
        << "the new account's tab came without a restart";
    EXPECT_EQ(page.Accounts()->tabText(0), "outside");
    EXPECT_EQ(mail::ProcessMailAccounts().Count(), 1);
    EXPECT_FALSE(program->Window().MultilineTabs()) << "only the accounts were read";

    told.changed = platform::kChangedSettings | platform::kChangedFilters;
    program->Serve(told);
    EXPECT_TRUE(program->Window().MultilineTabs());
    EXPECT_EQ(g_showDateIcon, 0);
    EXPECT_EQ(tray.principal.picture, platform::TrayPicture::Normal)
        << "the icon no longer shows the date";
}

} // namespace

namespace {

struct FixtureCounts {
    int setHost, start, pause, resume, exitCalls, create, move, setActive, killActive;
};

// An enabled plug-in gets its tab after the built-in ones, is started, is
// paused by the tray menu, is activated with its tab, and ends once.
TEST_F(ProgramTest, AnEnabledPlugInGetsItsTabAndIsDrivenToItsEnd) {
    test::InstallPluginFixture("every", data + "Plugins", "Every.so");
    test::InstallPluginFixture("none", data + "Plugins", "off.so");
    ASSERT_TRUE(plugins::SetPluginEnabled("Every.so", true));
    Build();
    CPropertyAPPLICATION& window = program->Window();
    ASSERT_EQ(window.Tabs()->count(), 6);
    EXPECT_EQ(window.Tabs()->tabText(5).toStdString(), Lang(24) + " v2.0");
    auto* page = qobject_cast<plugins::CPluginPP*>(window.Tabs()->widget(5));
    ASSERT_NE(page, nullptr);
    auto counts =
        reinterpret_cast<FixtureCounts* (*)()>(dlsym(page->Library().handle, "FixtureCountsPP"))();
    EXPECT_EQ(counts->start, 1);
    EXPECT_TRUE(plugins::StartGuard::LeftMarked().empty()) << "cleared after the start";

    RunTrayCommand(kTrayPause, program->TrayIcons());
    EXPECT_EQ(counts->pause, 1);
    RunTrayCommand(kTrayPause, program->TrayIcons());
    EXPECT_EQ(counts->resume, 1);

    window.ShowOnTab(5);
    QCoreApplication::processEvents();
    EXPECT_EQ(counts->create, 1);
    EXPECT_EQ(counts->setActive, 1);
    window.HideToTray();
    EXPECT_EQ(counts->killActive, 1);

    program->Shutdown();
    EXPECT_EQ(counts->exitCalls, 1);
    program.reset();
    EXPECT_EQ(counts->exitCalls, 1);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
