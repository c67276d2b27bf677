// The whole program as app/ wires it, with fakes only at the platform edge
// (tray, sound, clock changes) and a real Dovecot for the mail (started by
// run_with_dovecot.py). A wire that is missing fails here.
#include "app/program.h"
#include "common/app_state.h"
#include "common/language_table.h"
#include "common/own_lines.h"
#include "common/secret.h"
#include "common/settings_key.h"
#include "common/ui/caption_bar.h"
#include "core/security_settings.h"
#include "core/tray_menu_store.h"
#include "core/ui/property_application.h"
#include "core/ui/security_windows.h"
#include "core/ui/tray_icons.h"
#include "core/ui/tray_menu.h"
#include "mail/mail_account.h"
#include "mail/mail_check.h"
#include "mail/mail_settings.h"
#include "mail/message_lists.h"
#include "mail/mobile_devices.h"
#include "mail/spam_filter.h"
#include "mail/ui/account_form.h"
#include "mail/ui/account_pages.h"
#include "mail/ui/email_page.h"
#include "mail/ui/filter_editor_dialog.h"
#include "mail/ui/mail_setup_support.h"
#include "mail/ui/quick_send_dialog.h"
#include "notify/agent_scripts.h"
#include "notify/agent_settings.h"
#include "notify/balloon_queue.h"
#include "notify/desktop_notices.h"
#include "notify/ui/assistant_part.h"
#include "notify/ui/balloon_service.h"
#include "notify/ui/balloon_window.h"
#include "platform/fake/fake_clock_change.h"
#include "platform/fake/fake_desktop_notifier.h"
#include "platform/fake/fake_dial_up_settings.h"
#include "platform/fake/fake_foreign_windows.h"
#include "platform/fake/fake_session_lock_watch.h"
#include "platform/fake/fake_sound.h"
#include "platform/fake/fake_tray.h"
#include "platform/instance_request.h"
#include "plugins/plugin_folder.h"
#include "plugins/ui/plugin_collection.h"
#include "plugins/ui/plugin_pp.h"
#include "popupkiller/ui/popup_killer.h"
#include "popupkiller/ui/popup_killer_pp.h"
#include "reminders/reminder_files.h"
#include "reminders/reminder_item.h"
#include "reminders/ui/calendar_dialog.h"
#include "reminders/ui/reminder_pp.h"
#include "setup_pages/setup_tree.h"
#include "setup_pages/ui/setup_boxes.h"
#include "setup_pages/ui/setup_page_frame.h"
#include "setup_pages/ui/setup_pp.h"
#include "tests/mail/local_peer.h"
#include "tests/plugins/plugin_fixtures.h"
#include "tests/reminders/reminder_test_support.h"
#include "tests/support/fake_companions.h"
#include "tests/support/modal_script.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <mutex>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace mornbell;
using namespace mornbell::reminders;
using namespace mornbell::notify;

namespace {

// An unset variable becomes an empty string, because a std::string must not be built from a null
// pointer.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

// Runs the event loop until `done` or the time is up.
template <typename F> bool WaitUntil(F done, int ms = 20000) {
    // The condition is tested before the clock, so one that already holds returns true without
    // running any event. The time limit is looked at only between rounds, so a slow event handler
    // can stretch the wait beyond `ms`.
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) {
            return false;
        }
        // processEvents returns as soon as nothing is pending. The short wait after it keeps the
        // loop from spinning and leaves time to the worker threads, while events are still
        // handled.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QTest::qWait(20);
    }
    return true;
}

// Returns false if either the key cannot be opened or the write fails, so that callers can wrap it
// in ASSERT_TRUE and stop before a wrong setting misleads the rest of the test.
bool SetRootValue(const char* name, const char* text) {
    CSettingsKey root;
    return root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot) && root.WriteString(name, text);
}

// Delivers one more message into the Dovecot mailbox.
void Deliver(const std::string& subject) {
    // The counter runs for the whole process and not per test, so file names and Message-IDs stay
    // unique when several tests deliver into the same mailbox: the first message is wired1, the
    // next wired2, whichever test sends them.
    static int n = 0;
    // The "new" subfolder is where a Maildir keeps messages that no client has seen yet, so the
    // server finds the file there without being told.
    std::string path = Env("POP3_MAILDIR") + "/new/wired." + std::to_string(++n) + ".mornbell";
    std::ofstream out(path, std::ios::binary);
    // Later tests look for this sender address in notifications, in the reply's recipient and in
    // the filter made from a message, so it cannot be changed here alone. The empty line before
    // "body" ends the headers.
    out << "From: sender@example.org\r\nTo: user@example.org\r\nSubject: " << subject
        << "\r\nMessage-ID: <wired" << n << "@example.org>\r\nDate: Mon, 13 May 2024 10:00:00 "
        << "+0000\r\n\r\nbody\r\n";
}

// Gives each test its own settings store and data folder and resets the process-wide state that
// outlives a program. Creating the program is left to Build, so that a test can first write the
// settings, accounts and reminder files which the start is to find.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Hands out a fixed key and reports success, so the tests do not depend on a key kept by
        // the machine. TearDown removes the provider again.
        SetSecretKeyProvider([](SecretKey& k) {
            k.fill(9);
            return true;
        });
        std::string lan = test::SourceDir() + "/data/English.lan";
        LanguageLine(0, 1, lan.c_str());
        auto sound = std::make_unique<platform::FakeSound>();
        // The plain pointer is taken before the move, because the process-wide slot owns the
        // object afterwards. The same pattern is used for the other fakes in Build.
        sound_ = sound.get();
        platform::SetProcessSound(std::move(sound));
        // The closing slash belongs to the value: paths are formed by plain concatenation, such as
        // data + "HTML_files".
        data = folder.Path() + "/";
        std::filesystem::create_directories(data + "HTML_files");
        std::filesystem::create_directories(data + "Reminders/Old_Reminders");
        mail::ProcessMessageLists().Clear();
        mail::ProcessMessageLists().SetDataFolder(data);
        // The predicate accepts each request, which empties the queue of announcements left by an
        // earlier test. Tests that wait for a size above zero rely on this.
        ProcessBalloonQueue().Withdraw([](const BalloonRequest&) { return true; });
        // These globals are shared by the tests of the process, so each test sets them back to
        // their starting values before a program is built.
        g_stopThreads = 0;
        g_mailIconVisible = 0;
        // Reads the accounts from the fresh store into the process-wide list. Without it, accounts
        // that an earlier test added would still be in memory although the store no longer has
        // them.
        mail::ProcessMailAccounts().Load();
    }
    void TearDown() override {
        // The program goes first, while the message lists and the key provider are still in place.
        // Left to the member destructors, it would end only after both had been taken away.
        program.reset();
        mail::ProcessMessageLists().Clear();
        SetSecretKeyProvider(nullptr);
    }

    // Adds an enabled POP3 account that points at the test server named by the environment. It is
    // called before Build where the first pass of the check thread has to find the account.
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
        // A result below zero counts as a failure. ASSERT in a helper leaves only the helper, so
        // the calling test would go on and fail at a later step.
        ASSERT_GE(mail::ProcessMailAccounts().Add(f), 0);
    }

    // Wires the program to the fakes and starts it. The members display and character are copied
    // here, so a test must set them before the call; `now` is read through the lambdas at each
    // call and can also be changed later.
    void Build() {
        app::ProgramSetup setup;
        setup.programFolder = data;
        setup.privateFolder = folder.Path() + "/private";
        setup.reminderFolders = ReminderFolders::Below(data + "Reminders/");
        setup.clock = [this] { return now; };
        setup.clockWatch = std::make_unique<platform::FakeClockChangeWatch>();
        auto watch = std::make_unique<platform::FakeSessionLockWatch>();
        // The member only observes: the program's setup takes ownership in the next step. It may
        // be used until the program is destroyed and not after that.
        sessionWatch = watch.get();
        setup.sessionWatch = std::move(watch);
        auto notifier = std::make_unique<platform::FakeDesktopNotifier>();
        notices = notifier.get();
        setup.desktopNotifier = std::move(notifier);
        // With the program's timers off, the tests drive the balloon queue, the mail icon and the
        // flashing themselves, through ServeTheQueue, Tick and FlashTick. That makes the number of
        // steps exact.
        setup.startTimers = false;
        setup.trayAvailable = true;
        setup.display = display;
        // A factory and not an object: each call makes a new view that the caller owns, and all of
        // them look at the one `desktop` of the fixture, where a test opens windows and sees them
        // close.
        setup.foreignWindows = [this] {
            return std::make_unique<platform::FakeForeignWindowsView>(desktop);
        };
        setup.assistantCharacter = character;
        auto starter = std::make_unique<test::FakeCompanions>();
        companions = starter.get();
        // Names the companion programs that count as installed. The test of the periodic checks
        // expects starts of exactly these two.
        companions->present = {"upgrade", "BackUp"};
        setup.companions = std::move(starter);
        setup.wallClock = [this] { return static_cast<int64_t>(now); };
        auto dialUp = std::make_unique<platform::FakeDialUpSettings>();
        // The local unique_ptr has the same name as the member, so "this->" is needed to reach the
        // member.
        this->dialUp = dialUp.get();
        // The switch starts at 1, so that a test can see it go to 0 while the program runs and
        // come back to 1 at the end.
        dialUp->keys[platform::DialUpSettings::Key::InternetSettings] = {true, 1u};
        setup.dialUp = std::move(dialUp);
        program = std::make_unique<app::Program>(std::move(setup), tray);
        program->Start();
    }

    // Looks only at account 0, the one AddAccount creates in an empty list. Tests mostly compare
    // it with an earlier result, because the mailbox may already hold messages delivered by other
    // tests.
    size_t Listed() { return mail::ProcessMessageLists().SnapshotOfAccount(0).records.size(); }

    // The order of these members matters: they are destroyed from last to first. The program is
    // declared last and so goes before the tray, the desktop, the folder and the settings store
    // that it works with.
    test::TempSettingsStore store;
    test::TempFolder folder;
    std::string data;
    platform::FakeTray tray;
    platform::FakeForeignWindows desktop;
    platform::DisplayKind display = platform::DisplayKind::X11;
    platform::FakeSound* sound_ = nullptr;
    platform::FakeSessionLockWatch* sessionWatch = nullptr;
    platform::FakeDesktopNotifier* notices = nullptr;
    test::FakeCompanions* companions = nullptr;
    platform::FakeDialUpSettings* dialUp = nullptr;
    // The clock stands still at noon on 14 May 2024 unless a test assigns another time. The
    // reminder tests place their events relative to this moment.
    std::time_t now = test::Local(2024, 5, 14, 12, 0, 0);
    std::shared_ptr<notify::AgentCharacter> character;
    std::unique_ptr<app::Program> program;
};

// A character that only writes down what it was asked, from any thread.
class RecordingCharacter final : public notify::AgentCharacter {
public:
    // Add returns true in each case, so that Load can report success and the script goes on to
    // show the character.
    bool Load(std::string&) override { return Add("load"); }
    void Show() override { Add("show"); }
    void Hide() override { Add("hide"); }
    void Play(const std::string& a) override { Add("play " + a); }
    void Speak(const std::string& t, bool) override { Add("say " + t); }
    void Think(const std::string& t) override { Add("think " + t); }
    void MoveTo(int, int, int) override { Add("move"); }
    // Returns a copy made under the lock, so the test can examine the list while the script's
    // thread keeps adding to it.
    std::vector<std::string> Requests() {
        std::lock_guard lock(mutex);
        return requests;
    }

private:
    bool Add(const std::string& r) {
        // Requests come from the script's thread and are read by the test's thread; the vector
        // must not be touched without this lock.
        std::lock_guard lock(mutex);
        requests.push_back(r);
        return true;
    }
    std::mutex mutex;
    std::vector<std::string> requests;
};

// Follows new mail through the whole chain: first with a check asked for in the menu, which raises
// the window, then with the window hidden, where the mail must be announced by icon and balloon,
// and finally through the click that clears the icon.
TEST_F(ProgramTest, MailIsCheckedOnRequestAndAnnouncedAfterTheMailTabWasSeen) {
    AddAccount();
    Build();
    CPropertyAPPLICATION& window = program->Window();
    ASSERT_FALSE(window.isVisible()) << "the window starts in the tray";
    ASSERT_TRUE(tray.principalShown);
    // The first pass of the thread checks every account; wait for it so
    // that the later check is the one the menu asks for.
    ASSERT_TRUE(WaitUntil([&] { return Listed() > 0 && g_mailCheckRunning == 0; }));
    // The count is taken only after the first pass has ended. The mailbox may hold any number of
    // older messages, so the next check is judged by one more than this and not by a fixed number.
    size_t before = Listed();

    // "Check for new mail now" from the tray menu: the window comes up on
    // the e-mail tab and the account is checked.
    Deliver("asked for");
    RunTrayCommand(kTrayCheckMail, program->TrayIcons());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.Tabs()->currentIndex(), 1);
    ASSERT_TRUE(WaitUntil([&] { return Listed() == before + 1; }))
        << "the menu's check reached the server";
    // The list can grow before the check is over. Waiting for the end keeps this check's
    // announcements from arriving later and being taken for those of the next one.
    ASSERT_TRUE(WaitUntil([&] { return g_mailCheckRunning == 0; }));

    // The user goes to the reminders and back to the e-mail tab, then hides
    // the window: new mail is announced with the icon and a balloon, not
    // only a sound.
    window.Tabs()->setCurrentIndex(0);
    window.Tabs()->setCurrentIndex(1);
    window.HideToTray();
    ASSERT_FALSE(window.isVisible());
    // Together with the cleared mailShown this removes what the earlier checks left behind, so
    // that the icon and the balloon below can only come from the message delivered next.
    ProcessBalloonQueue().Withdraw([](const BalloonRequest&) { return true; });
    tray.mailShown = false;
    Deliver("while hidden");
    // Unlike the menu command, this request leaves the window hidden, and mail that arrives while
    // the e-mail page is out of sight is what the test is about.
    mail::RequestCheckAll();
    ASSERT_TRUE(WaitUntil([&] { return tray.mailShown; })) << "the mail icon came";
    EXPECT_TRUE(WaitUntil([&] { return ProcessBalloonQueue().Size() > 0; })) << "a balloon too";

    // The icon stays while the mail is listed and shows the count.
    std::vector<int> counts;
    // The number on the icon may differ from tick to tick, so four ticks are collected and it is
    // enough that one of them showed the full count. The icon itself must stay during all four.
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

// Counts only balloons on screen. qobject_cast gives null for other kinds of window, and a balloon
// that exists but is hidden is left out.
int VisibleBalloons() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<CBalloonWindow*>(w) != nullptr && w->isVisible()) {
            ++n;
        }
    }
    return n;
}

// Withdraws each balloon and then runs the event loop until none is visible, since a balloon need
// not be gone when Withdraw returns. A timeout is not reported here; it would show in the next
// count of visible balloons.
void CloseBalloons() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* b = qobject_cast<CBalloonWindow*>(w)) {
            b->Withdraw();
        }
    }
    WaitUntil([] { return VisibleBalloons() == 0; });
}

// What the main window's two-second timer does, at once.
void ServeTheQueue(QWidget* window) {
    // Puts the moment from which the next announcement is allowed one second into the past, so
    // that no pause after an earlier balloon holds it back. This uses the real time and not the
    // fixture's `now`.
    ProcessBalloonQueue().AllowNext(static_cast<int64_t>(std::time(nullptr)) - 1);
    ServeBalloonQueue(window);
    QCoreApplication::processEvents();
}

// Runs the same kind of delivery with and without a tray and checks that each announcement appears
// in exactly one of the two places. Each part waits for the queue to fill and then for the check
// to end, so that the queue is complete when it is served.
TEST_F(ProgramTest, AnnouncementsGoToTheBalloonWithATrayAndToTheDesktopWithout) {
    AddAccount();
    Build();
    CPropertyAPPLICATION& window = program->Window();
    ASSERT_TRUE(WaitUntil([&] { return Listed() > 0 && g_mailCheckRunning == 0; }));
    // Shows and closes whatever the first pass announced, then forgets the recorded notices, so
    // the counts below start from zero.
    ServeTheQueue(&window);
    CloseBalloons();
    notices->notices.clear();

    // The default choice with a tray: the balloon, as ever.
    ProcessBalloonQueue().Withdraw([](const BalloonRequest&) { return true; });
    Deliver("with a tray");
    mail::RequestCheckAll();
    ASSERT_TRUE(WaitUntil([&] { return ProcessBalloonQueue().Size() > 0; }));
    ASSERT_TRUE(WaitUntil([&] { return g_mailCheckRunning == 0; }));
    ServeTheQueue(&window);
    EXPECT_EQ(VisibleBalloons(), 1);
    EXPECT_TRUE(notices->notices.empty());
    CloseBalloons();

    // The panel is gone: the desktop's notification, with the balloon's
    // texts, the account's picture and the mail actions.
    tray.available = false;
    Deliver("without a tray");
    mail::RequestCheckAll();
    ASSERT_TRUE(WaitUntil([&] { return ProcessBalloonQueue().Size() > 0; }));
    ASSERT_TRUE(WaitUntil([&] { return g_mailCheckRunning == 0; }));
    ServeTheQueue(&window);
    EXPECT_EQ(VisibleBalloons(), 0);
    ASSERT_EQ(notices->notices.size(), 1u);
    const platform::DesktopNotice& n = notices->notices[0];
    EXPECT_EQ(n.title, Lang(23));
    EXPECT_EQ(n.body.rfind(Lang(1391), 0), 0u) << n.body;
    EXPECT_NE(n.body.find("without a tray  -  sender@example.org"), std::string::npos) << n.body;
    // An id of 0 marks a new notification that replaces none.
    EXPECT_EQ(n.replacesId, 0u);
    EXPECT_FALSE(n.image.Empty());
    // "default" is the desktop's name for a click on the notification itself, which is why it has
    // the same text as the "read" button.
    std::vector<platform::NoticeAction> actions = {{"default", Lang(kLineNoticeRead)},
                                                   {"read", Lang(kLineNoticeRead)},
                                                   {"dismiss", Lang(kLineNoticeDismiss)}};
    EXPECT_EQ(n.actions, actions);

    // The account's next check replaces it; "Read" opens the e-mail tab.
    Deliver("second check");
    mail::RequestCheckAll();
    ASSERT_TRUE(WaitUntil([&] { return ProcessBalloonQueue().Size() > 0; }));
    ASSERT_TRUE(WaitUntil([&] { return g_mailCheckRunning == 0; }));
    ServeTheQueue(&window);
    // `notices` records each notification sent, while `open` holds those still on the desktop. Two
    // were sent, and the second names the id of the open one, so it takes the place of the first
    // and does not pile up next to it.
    ASSERT_EQ(notices->notices.size(), 2u);
    EXPECT_EQ(notices->notices[1].replacesId, notices->open.at(0));
    // Makes sure that it is the action below which brings the window up.
    ASSERT_FALSE(window.isVisible());
    // Plays the user's press of the "read" button on the open notification.
    notices->Invoke(notices->open.at(0), "read");
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.Tabs()->currentIndex(), 1);
    EXPECT_TRUE(notices->open.empty()) << "read: it goes";
}

// Follows an announcement to the animated character and checks that ending the program does not
// wait for the running script to finish.
TEST_F(ProgramTest, NewMailIsAnnouncedByTheCharacterAndTheEndStopsItsScript) {
    auto recorder = std::make_shared<RecordingCharacter>();
    // The test keeps its own typed pointer beside the one that the program gets, so the requests
    // can still be read after Shutdown.
    character = recorder;
    CSettingsKey root;
    ASSERT_TRUE(root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot));
    root.WriteString(notify::kAgentMailValue, "1");
    root.WriteString(notify::kAgentThinkValue, "1");
    AddAccount();
    Build();
    ASSERT_TRUE(WaitUntil([&] { return Listed() > 0 && g_mailCheckRunning == 0; }));
    Deliver("for the character");
    mail::RequestCheckAll();
    // The window is in the tray, so the mail page is not on screen.
    ASSERT_TRUE(WaitUntil([&] { return recorder->Requests().size() >= 3; }))
        << "the mail check's announcement reached the character";
    std::vector<std::string> r = recorder->Requests();
    EXPECT_EQ(r[0], "load");
    EXPECT_EQ(r[1], "show");
    // Only the beginning is compared, so the test does not depend on which animation the script
    // picks.
    EXPECT_EQ(r[2].rfind("play ", 0), 0u) << r[2];
    // The script has many seconds to go; the program's end cuts it short
    // within the shutdown wait, and the stage hides the character.
    QElapsedTimer t;
    t.start();
    program->Shutdown();
    // The script alone would take longer than these three seconds, so a shutdown that waited for
    // its natural end would fail here.
    EXPECT_LT(t.elapsed(), 3000);
    // "hide" has to be the very last request: nothing from the interrupted script may reach the
    // character after it.
    EXPECT_EQ(recorder->Requests().back(), "hide");
    EXPECT_EQ(program->Assistants().Running(), 0);
}

TEST_F(ProgramTest, ADueReminderFlashesTheTrayAndTheMenuDismissesIt) {
    // The event is at 12:10 and the lead is 15 minutes, so the reminder has been due since 11:55.
    // With the clock at 12:00 it is already due when the program starts, and no waiting is needed.
    CReminder r = test::Event(2024, 5, 14, 12, 10);
    r.m_bRemind = 1;
    r.m_strLead1 = "15 minutes";
    r.m_strLead2 = "-----";
    auto name = MakeReminderFileName(data + "Reminders/", 2024, 5, 14);
    // Saved before Build, because the start has to find the file and put the reminder on the due
    // list.
    ASSERT_TRUE(name && SaveReminder(*name, r));
    Build();
    EXPECT_NE(tray.attention, platform::TrayAttention::None) << "the icon asks for attention";
    ASSERT_FALSE(g_dueList.empty());

    // Reduces the menu to the one command under test, so that it is present whatever the default
    // menu contains.
    SaveTrayMenu({kTrayDeleteReminders});
    QMenu* menu = BuildTrayMenu(program->TrayIcons());
    // Starts as false, so a menu without the command fails the test just like one where it is
    // greyed out.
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
    // The date picture is expected because showing the date is the setting's default in a fresh
    // store.
    EXPECT_EQ(tray.principal.picture, platform::TrayPicture::Date);
}

TEST_F(ProgramTest, ADueReminderBecomesADesktopNotificationWhenChosenAndGoesWhenDismissed) {
    // The tray is available in this test, so it is this stored choice and not a missing tray that
    // sends the announcement to the desktop.
    WriteBalloonDelivery(BalloonDelivery::Desktop);
    CReminder r = test::Event(2024, 5, 14, 12, 10);
    r.m_strTitle = "Dentist";
    r.m_bRemind = 1;
    r.m_strLead1 = "15 minutes";
    r.m_strLead2 = "-----";
    auto name = MakeReminderFileName(data + "Reminders/", 2024, 5, 14);
    ASSERT_TRUE(name && SaveReminder(*name, r));
    Build();
    ASSERT_FALSE(g_dueList.empty());
    // Every fifteenth flash of the tray icon announces the due reminders.
    for (int i = 0; i < 15; ++i) {
        program->Reminders().Engine().FlashTick();
    }
    // Exactly one request: the fourteen flashes before the fifteenth must not have queued any.
    ASSERT_EQ(ProcessBalloonQueue().Size(), 1u);
    ServeTheQueue(&program->Window());
    EXPECT_EQ(VisibleBalloons(), 0);
    ASSERT_EQ(notices->notices.size(), 1u);
    const platform::DesktopNotice& n = notices->notices[0];
    EXPECT_EQ(n.title, Lang(24));
    // The reminder's title stands between two language lines, with an empty line on either side.
    EXPECT_EQ(n.body, Lang(82) + "\n\nDentist\n\n" + Lang(15)) << "the balloon's text";
    EXPECT_EQ(n.iconName, "dialog-warning");
    EXPECT_TRUE(n.actions.empty()) << "the mail actions are for mail";

    RunTrayCommand(kTrayDeleteReminders, program->TrayIcons());
    EXPECT_TRUE(g_dueList.empty());
    EXPECT_TRUE(notices->open.empty()) << "dismissed: the notification goes with the balloon";
}

TEST_F(ProgramTest, TheTrayMenuOpensTheCalendarModally) {
    now = test::Local(2026, 8, 15, 12);
    CReminder r = test::Event(2026, 8, 20);
    r.m_strTitle = "wired event";
    ASSERT_TRUE(SaveReminder(data + "Reminders/2026_08_20_001.reminder", r));
    Build();
    std::string shown;
    // The command below does not return until the calendar is closed, so the part that examines it
    // is queued beforehand and runs inside the dialog's own event loop. The references it captures
    // stay valid, as the test is still waiting in that call.
    QTimer::singleShot(0, [&] {
        WaitUntil([] { return QApplication::activeModalWidget() != nullptr; }, 5000);
        auto* calendar = qobject_cast<CCalendarDialog*>(QApplication::activeModalWidget());
        if (calendar != nullptr) {
            shown = calendar->Browser()->source().fileName().toStdString();
            // Closing the dialog is what lets RunTrayCommand return; the page name is copied
            // first, while the browser still exists.
            calendar->close();
        }
    });
    RunTrayCommand(kTrayCalendar, program->TrayIcons());
    EXPECT_EQ(shown, "index.html");
    EXPECT_TRUE(std::filesystem::exists(data + "HTML_files/index.html"));
    EXPECT_TRUE(std::filesystem::exists(data + "HTML_files/legenda.html"));
    // 1 August 2026 is a Saturday, so the first two calendar rows reach 8 or 9 August and the
    // third 15 or 16, depending on the first day of the week. Either way the 20th falls in the
    // fourth row, hence week4_8_2026.
    std::ifstream week(data + "HTML_files/week4_8_2026.html");
    // The extra parentheses keep this line from being read as a function declaration. A file that
    // is missing gives an empty string, and the search below then fails.
    std::string page((std::istreambuf_iterator<char>(week)), std::istreambuf_iterator<char>());
    EXPECT_NE(page.find("wired event"), std::string::npos);
}

TEST_F(ProgramTest, ADueReminderIsForwardedToThePhoneAndMarked) {
    // Declared before the peer whose handler writes into it, so it is destroyed after the peer.
    std::string received;
    test::LocalPeer smtp([&](int fd) { test::ServeSmtp(fd, received); });
    CSettingsKey accounts;
    ASSERT_TRUE(accounts.OpenOrCreate(Hive::CurrentUser, kEmailAccountsKey));
    accounts.WriteString("_Setup_Email_Konto0_sSMTPserver", "127.0.0.1");
    // The peer's port is known only once it has been constructed, so the account's values are
    // written after that and still before Build.
    accounts.WriteString("_Setup_Email_Konto0_iSMTPport", std::to_string(smtp.Port()));
    accounts.WriteString("_Setup_Email_Konto0_iSMTPsecurity", "0");
    CSettingsKey root;
    ASSERT_TRUE(root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot));
    root.WriteString(mail::kForwardServerValue, "127.0.0.1");
    root.WriteString(mail::kForwardFromValue, "me@example.org");
    root.WriteString(mail::kForwardToValue, "123@sms.example.org");
    CSettingsKey confirmations;
    ASSERT_TRUE(confirmations.OpenOrCreate(Hive::CurrentUser, kConfirmationsKey));
    // Both confirmations of the forwarding are set in advance, as this test has nobody to answer a
    // box.
    confirmations.WriteString(mail::kCancelForwardingConfirm, "1");
    confirmations.WriteString(mail::kForwardingSentConfirm, "1");

    CReminder r = test::Event(2024, 5, 14, 12, 10);
    r.m_bRemind = 1;
    r.m_bForward = 1;
    r.m_strTitle = "Wired";
    r.m_strLead1 = "15 minutes";
    r.m_strLead2 = "-----";
    auto name = MakeReminderFileName(data + "Reminders/", 2024, 5, 14);
    ASSERT_TRUE(name && SaveReminder(*name, r));
    Build();
    CReminder after;
    // The reminder is read from its file again in each round, so the wait ends only when the mark
    // has been saved. What the mail server received is examined after that.
    ASSERT_TRUE(WaitUntil([&] { return LoadReminder(*name, after) && after.m_bLead1Forwarded; }))
        << "the reminder page's due moment reached the forwarding worker";
    // Only the first lead was due, so the second must stay unmarked and can still be forwarded at
    // its own time.
    EXPECT_EQ(after.m_bLead2Forwarded, 0);
    EXPECT_NE(received.find("Subject: " + Lang(575)), std::string::npos) << received;
    EXPECT_NE(received.find("Wired"), std::string::npos);
}

// Checks that a change in the store is taken over when a request names it, that nothing happens
// before, and that only the named kind of setting is read.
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
    // WriteAccount puts the account into the store only. AddAccount would also change the list in
    // memory and so hide what is tested here.
    ASSERT_TRUE(mail::WriteAccount(0, f));
    ASSERT_TRUE(SetRootValue("APPLICATION_USE_MULTILINE_TABS", "1"));
    ASSERT_TRUE(SetRootValue("_DONT_SHOW_TODAY_ON_TRAYICON", "1"));
    // Gives the program time to react too early; the two checks that follow show that it did not.
    QTest::qWait(100);
    EXPECT_EQ(page.Accounts()->count(), 1);
    EXPECT_FALSE(program->Window().MultilineTabs());

    platform::SingleInstance::Requests told;
    // The field is a set of bits. With only the accounts bit set, the tab setting written above
    // must keep its old effect until the second request.
    told.changed = platform::kChangedAccounts;
    program->Serve(told);
    ASSERT_TRUE(WaitUntil([&] { return page.Accounts()->count() == 2; }, 5000))
        << "the new account's tab came without a restart";
    // The account's tab stands before the tab of all accounts, which moves from position 0 to 1.
    EXPECT_EQ(page.Accounts()->tabText(0), "outside");
    EXPECT_EQ(mail::ProcessMailAccounts().Count(), 1);
    EXPECT_FALSE(program->Window().MultilineTabs()) << "only the accounts were read";

    told.changed = platform::kChangedSettings | platform::kChangedFilters;
    program->Serve(told);
    EXPECT_TRUE(program->Window().MultilineTabs());
    // The stored value says "do not show" and the global says "show", so "1" in the store becomes
    // 0 here.
    EXPECT_EQ(g_showDateIcon, 0);
    EXPECT_EQ(tray.principal.picture, platform::TrayPicture::Normal)
        << "the icon no longer shows the date";
}

TEST_F(ProgramTest, AComposeRequestOpensTheQuickSendWindowWithItsTexts) {
    Build();
    platform::SingleInstance::Requests told;
    platform::ComposeNotice n;
    n.to = "ann@example.net";
    n.subject = "From the command line";
    n.body = "Hello";
    told.composes.push_back(n);
    program->Serve(told);
    // The composer is looked up as a child of the main window. Serve returns while it is still
    // open, so it can be examined directly, without the queued callback that a modal dialog needs.
    auto* composer = program->Window().findChild<mail::CQuickSendDialog*>();
    ASSERT_NE(composer, nullptr);
    EXPECT_TRUE(composer->isVisible());
    EXPECT_EQ(composer->ToList()->currentText(), "ann@example.net");
    EXPECT_EQ(composer->SubjectField()->text(), "From the command line");
    EXPECT_EQ(composer->BodyField()->toPlainText(), "Hello");
    composer->close();
}

TEST_F(ProgramTest, ReplyOpensTheBuiltInComposerAndAFilterIsMadeFromTheMessage) {
    // This setting selects the program's own composer; the filter setting below is needed for the
    // second half of the test. Both are written before Build.
    ASSERT_TRUE(SetRootValue(mail::kOwnSenderValue, "1"));
    ASSERT_TRUE(SetRootValue(mail::kFiltersEnabledValue, "1"));
    AddAccount();
    Build();
    Deliver("Quarterly report");
    mail::RequestCheckAll();
    mail::CEmailPP& page = program->Mail();
    QTreeWidgetItem* row = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        // Brings waiting mail events into the list now. It is called in each round, because the
        // message may arrive from the check thread at any time during the wait.
        page.FlushMailEvents();
        for (int i = 0; i < page.List()->topLevelItemCount(); ++i) {
            QTreeWidgetItem* it = page.List()->topLevelItem(i);
            // Searches all columns, so the test does not depend on where the subject is shown.
            for (int c = 0; c < it->columnCount(); ++c) {
                if (it->text(c) == "Quarterly report") {
                    row = it;
                }
            }
        }
        return row != nullptr;
    }));
    // The current item and the selection are separate in a tree widget, so both are set, as a
    // user's click would do.
    page.List()->setCurrentItem(row);
    row->setSelected(true);

    page.ReplySelected();
    auto* composer = page.findChild<mail::CQuickSendDialog*>();
    ASSERT_NE(composer, nullptr) << "the built-in composer, not a mail link";
    EXPECT_EQ(composer->ToList()->currentText(), "sender@example.org");
    EXPECT_EQ(composer->SubjectField()->text(), "Re:Quarterly report");
    EXPECT_EQ(composer->FromList()->currentIndex(), 0) << "the account that got it";
    composer->close();

    // The page's filter button hands the message to the editor, which saves
    // a new filter made from its sender.
    QPushButton* filter = nullptr;
    // The button is recognised by its text from the language table, so the lookup works with
    // whichever language file SetUp has loaded.
    for (QPushButton* b : page.findChildren<QPushButton*>()) {
        if (b->text() == QString::fromStdString(Lang(1354))) {
            filter = b;
        }
    }
    ASSERT_NE(filter, nullptr);
    std::string seen;
    // Queued before the click, because the click does not return until the modal editor is closed.
    // The text is copied before OK ends the dialog.
    QTimer::singleShot(0, [&] {
        auto* editor = qobject_cast<mail::CFilterEditorDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(editor, nullptr);
        seen = editor->TextField()->text().toStdString();
        editor->OkButton()->click();
    });
    filter->click();
    EXPECT_EQ(seen, "sender@example.org");
    // Reads the filters from the data folder again, which shows that the editor saved the new one
    // and did not just keep it in memory.
    std::vector<mail::LoadedFilter> filters = mail::LoadFilters(data);
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters[0].filter.m_strText, "sender@example.org");
}

bool SetKillerValue(const char* name, const char* text) {
    CSettingsKey key;
    return key.OpenOrCreate(Hive::CurrentUser, kWindowsToKillKey) && key.WriteString(name, text);
}

// Describes a normal browser window. The browser's name follows the given title, so an entry such
// as "casino" has to match within "casino - Chromium" and not the whole title.
platform::ForeignWindow Popup(const std::string& title) {
    platform::ForeignWindow w;
    w.instance = "chromium";
    w.windowClass = "Chromium";
    w.title = title + " - Chromium";
    w.type = platform::WindowType::Normal;
    w.deleteProtocol = true;
    return w;
}

// Returns null when the command is not in the menu. The action belongs to the menu, so it may be
// used only until the menu is deleted.
QAction* KillAllAction(QMenu* menu) {
    for (QAction* a : menu->actions()) {
        if (a->data().toInt() == kTrayKillAll) {
            return a;
        }
    }
    return nullptr;
}

TEST_F(ProgramTest, TheKillerClosesListedWindowsAndReadsTheListWhenTold) {
    ASSERT_TRUE(SetKillerValue("ENABLED", "1"));
    ASSERT_TRUE(SetKillerValue("HOW_OFTEN", "1"));
    ASSERT_TRUE(SetKillerValue("_ENABLE_IE", "1"));
    ASSERT_TRUE(SetKillerValue("000", "casino"));
    Build();
    auto* tab = program->Window().findChild<popupkiller::CPopupKillerPP*>("CPopupKillerPP");
    ASSERT_NE(tab, nullptr) << "the tab is the killer's";
    // isVisibleTo asks whether the notice would show if the tab did. Plain isVisible would be
    // false in any case, because the window is still in the tray.
    EXPECT_FALSE(tab->Notice()->isVisibleTo(tab));
    uint32_t casino = desktop.Open(Popup("casino"));
    uint32_t news = desktop.Open(Popup("news"));
    ASSERT_TRUE(WaitUntil([&] { return !desktop.Exists(casino); }, 10000));
    // The counter has its own wait, since the window can be gone before the tab has taken note of
    // it.
    ASSERT_TRUE(WaitUntil([&] { return tab->Counter()->text() == "1"; }, 5000));
    EXPECT_EQ(tab->Recent()->topLevelItemCount(), 1);

    // What mornbellctl killer add writes from its own process, then tells.
    ASSERT_TRUE(SetKillerValue("001", "news"));
    // Leaves time for further rounds of the killer, so the window's survival shows that the new
    // entry has not been read yet.
    QTest::qWait(2500);
    EXPECT_TRUE(desktop.Exists(news)) << "the list is read only when it changed";
    platform::SingleInstance::Requests told;
    told.changed = platform::kChangedKillList;
    program->Serve(told);
    ASSERT_TRUE(WaitUntil([&] { return !desktop.Exists(news); }, 10000));
    // The two entries are "000" and "001", one from before the start and one added while the
    // program ran.
    EXPECT_EQ(tab->Tree()->topLevelItemCount(), 2) << "the tab shows the new entry";

    QMenu* menu = BuildTrayMenu(program->TrayIcons());
    QAction* killAll = KillAllAction(menu);
    ASSERT_NE(killAll, nullptr);
    EXPECT_TRUE(killAll->isEnabled());
    delete menu;

    // mornbellctl settings set ... ENABLED 0: the switch is read again.
    ASSERT_TRUE(SetKillerValue("ENABLED", "0"));
    told.changed = platform::kChangedSettings;
    program->Serve(told);
    EXPECT_FALSE(tab->EnableBox()->isChecked());
    // Lets a round that began before the switch was turned off come to its end before the new
    // window opens.
    QTest::qWait(1500);
    // The title contains the listed word "news", so only the switch can be the reason why this
    // window stays.
    uint32_t poker = desktop.Open(Popup("news again"));
    QTest::qWait(2500);
    EXPECT_TRUE(desktop.Exists(poker)) << "a switched-off killer closes nothing";
    program->Shutdown();
}

// Without a display the killer must be out of action and say so, yet leave the user's choice
// alone: the box stays ticked and the stored value survives the end of the program.
TEST_F(ProgramTest, WithoutAnXDisplayTheKillerSaysSoAndKeepsItsSwitch) {
    ASSERT_TRUE(SetKillerValue("ENABLED", "1"));
    display = platform::DisplayKind::None;
    Build();
    EXPECT_FALSE(program->Killer().Available());
    auto* tab = program->Window().findChild<popupkiller::CPopupKillerPP*>("CPopupKillerPP");
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(tab->Notice()->isVisibleTo(tab));
    EXPECT_FALSE(tab->Windows()->isEnabled());
    EXPECT_TRUE(tab->EnableBox()->isChecked());
    QMenu* menu = BuildTrayMenu(program->TrayIcons());
    QAction* killAll = KillAllAction(menu);
    ASSERT_NE(killAll, nullptr);
    EXPECT_FALSE(killAll->isEnabled());
    delete menu;
    // Not even the list of windows was asked for.
    EXPECT_EQ(desktop.Lists(), 0);
    program->Shutdown();
    CSettingsKey key;
    ASSERT_TRUE(key.Open(Hive::CurrentUser, kWindowsToKillKey));
    // Read after Shutdown, so that a store made while ending would be noticed if it turned the
    // switch off.
    EXPECT_EQ(key.Text("ENABLED"), "1");
}

// --- The configuration tab through the program's own page table ------------

std::string RootText(const char* name) {
    CSettingsKey root;
    std::string text;
    if (!root.Open(Hive::CurrentUser, kSettingsRoot) ||
        !root.ReadString(name, text, kValueCapacity)) {
        return "<none>";
    }
    return text;
}

// Adds the configuration tab to the program. Its questions and message boxes are replaced by
// functions that record the call and answer at once, since a real modal box would halt the test.
class SetupSheetTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        // Both are process-wide requests that the tab's timer serves. A leftover from an earlier
        // test would open a page or rebuild the tree in this one.
        setup_pages::g_setupPageToOpen = 0;
        setup_pages::g_setupTreeRebuild = 0;
        // Stands for the question asked on leaving a changed page: it counts the calls and gives
        // the answer that the test has put into `answer`, true for storing.
        setup_pages::SetupPageFrame::LeaveQuestion() = [this](QWidget*) {
            ++questions;
            return answer;
        };
        setup_pages::Boxes().confirm = [this](QWidget*, const ConfirmSetup& s) {
            boxes.push_back(s.valueName);
        };
        setup_pages::Boxes().message = [this](QWidget*, const std::string& text, const std::string&,
                                              int) { boxes.push_back(text); };
        mail::SetupBoxes().askYesNo = [](QWidget*, const QString&, const QString&) {
            return false;
        };
    }
    // The program is destroyed first, so a page that closes on the way still finds the function.
    // It is removed after that because it refers to this fixture.
    void TearDown() override {
        ProgramTest::TearDown();
        setup_pages::SetupPageFrame::LeaveQuestion() = nullptr;
    }
    // Showing the tab is what builds the tree the first time, so going through this method makes
    // sure that Item and Tree can be used. It also brings the window up.
    setup_pages::CSetupPP& Sheet() {
        program->Window().ShowOnTab(4);
        return program->Setup();
    }
    // Selecting the entry first leaves the current page, with its question if something was
    // changed, and then opens the new one. The result is null for an entry that has no page.
    setup_pages::SetupPageFrame* Open(setup_pages::Entry entry) {
        Sheet().Tree()->setCurrentItem(Sheet().Item(entry));
        return Sheet().CurrentFrame();
    }
    // Leaves the page for an entry without one.
    void Leave() { Open(setup_pages::Entry::Mobile); }

    int questions = 0;
    bool answer = true;
    std::vector<std::string> boxes;
};

// What a screen reader announces: every control a user can reach has a name.
void ExpectNamedControls(QWidget* frame) {
    for (QWidget* w : frame->findChildren<QWidget*>()) {
        // Skips controls that cannot take the focus or are hidden within the page. The edit field
        // inside a spin box is left out too, because the user meets the spin box as one control
        // and the name belongs there.
        if (w->focusPolicy() != Qt::NoFocus && w->isVisibleTo(frame) &&
            w->parentWidget() != nullptr && !w->parentWidget()->inherits("QAbstractSpinBox")) {
            EXPECT_FALSE(w->accessibleName().isEmpty())
                << w->metaObject()->className() << " " << w->objectName().toStdString();
        }
    }
}

template <class T> T* Named(QWidget* page, const char* name) {
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. A missing
    // control is reported by name and null goes back to the caller.
    T* w = page->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
}

TEST_F(SetupSheetTest, EveryHostedPageOpensChangesAndStoresOnlyOnYes) {
    using setup_pages::Entry;
    // One page of the tab: its template number and tree entry, a change a user could make, a way
    // to read the stored result, and the text expected after the answer Yes.
    struct Row {
        int page;
        Entry entry;
        std::function<void(QWidget*)> change;
        std::function<std::string()> stored;
        std::string afterYes;
    };
    auto click = [](const char* name) {
        return [name](QWidget* p) { Named<QAbstractButton>(p, name)->click(); };
    };
    auto root = [](const char* name) { return [name] { return RootText(name); }; };
    const Row rows[] = {
        {225, Entry::TrayMenu,
         [](QWidget* p) {
             // A double click moves an available command into the menu, so the stored menu must
             // grow by exactly one compared with the default.
             auto* list = Named<QListWidget>(p, "AvailableItems");
             list->setCurrentRow(0);
             emit list->itemDoubleClicked(list->item(0));
         },
         [] { return std::to_string(LoadTrayMenu().size()); },
         std::to_string(DefaultTrayMenu().size() + 1)},
        {276, Entry::Appearance, click("CentreButtons"),
         root("_Setup_ogolne_center_text_in_buttons"), "1"},
        {287, Entry::Balloons, [](QWidget* p) { p->findChild<QCheckBox*>()->click(); },
         [] { return std::string(ReadBalloonAnchorSetting().useFixedPoint ? "1" : "0"); }, "1"},
        {240, Entry::TimeDate, click("TwelveHours"), root("_12HOURS_TIME_FORMAT"), "1"},
        {286, Entry::EventNotify, click("Flash"), root("_Setup_event_notify_FLASH"), "1"},
        {206, Entry::ReminderNotify,
         [](QWidget* p) {
             // This box is found by its label from the language table and not by an object name.
             for (QCheckBox* b : p->findChildren<QCheckBox*>()) {
                 if (b->text() == QString::fromStdString(Lang(533))) {
                     b->click();
                 }
             }
         },
         root("_Setup_Reminder_EXTRA_popup"), "1"},
        {152, Entry::Filters, click("enable"), root("_Setup_Email_Filters_bEnable"), "1"},
        {198, Entry::FiltersMore, click("keepCopy"), root("_Setup_Email_Filters_Keep_copy_of_spam"),
         "1"},
        {153, Entry::MailSound, click("beep"), root("_Setup_Email_Sounds_Type"), "0"},
        {261, Entry::MailReading, click("ownReader"),
         root("_Setup_Email_More_settings_DONT_USE_OUTLOOK_TO_READ"), "1"},
        {165, Entry::MailMore, click("icon"), root("_Setup_Email_DONOT_ShowNewMailIcon"), "1"},
        {193, Entry::General, click("DontHide"), root("APPLICATION_DONT_HIDE"), "1"},
        {221, Entry::Upgrade, click("UpgradeCheck"), root("UPGRADE_DoNot_BACKGROUND_CHECK"), "1"},
    };
    Build();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.page);
        std::string before = r.stored();
        // No comes first, so that the store is still untouched for the second round and `before`
        // holds for both. For the time page, the value after No equals the earlier one, and after
        // Yes it is "1". The second round also shows that the refused change is gone, since the
        // same click has to lead to the same result.
        for (bool yes : {false, true}) {
            setup_pages::SetupPageFrame* frame = Open(r.entry);
            ASSERT_NE(frame, nullptr);
            EXPECT_EQ(frame->property("template").toInt(), r.page);
            EXPECT_EQ(frame->Heading()->Text(), Sheet().Item(r.entry)->text(0));
            // A page just opened has nothing to store. This would fail if loading the values
            // counted as a change.
            EXPECT_FALSE(frame->ApplyButton()->isEnabled());
            ExpectNamedControls(frame);
            r.change(frame->Page());
            EXPECT_TRUE(frame->Changed());
            int asked = questions;
            answer = yes;
            // Leaving is what asks the question, and it must ask exactly once for each change.
            Leave();
            EXPECT_EQ(questions, asked + 1);
            EXPECT_EQ(r.stored(), yes ? r.afterYes : before) << (yes ? "Yes" : "No");
        }
    }
}

// A page wider than the window widens it, so that no control sits past
// the right edge; only a screen too narrow leaves sideways scrolling.
TEST_F(SetupSheetTest, AWidePageWidensTheWindowAsFarAsTheScreenAllows) {
    using setup_pages::Entry;
    Build();
    QWidget& window = program->Window();
    window.show();
    // The measurements below need a window that is really on screen, with its final frame and
    // size.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const int room = window.screen()->availableGeometry().width();
    const int first = window.width();
    bool widened = false;
    // Walks the enumeration by number from its first to its last page entry. Account is skipped
    // because it stands for the separate account items, which are reached through AccountItem.
    for (int e = static_cast<int>(Entry::Common); e <= static_cast<int>(Entry::PluginsMore); ++e) {
        if (static_cast<Entry>(e) == Entry::Account) {
            continue;
        }
        const int before = window.width();
        setup_pages::SetupPageFrame* frame = Open(static_cast<Entry>(e));
        if (frame == nullptr) {
            continue;
        }
        // Lets the layout and the resizing take effect before anything is measured.
        QApplication::processEvents();
        SCOPED_TRACE(frame->property("template").toInt());
        EXPECT_GE(window.width(), before) << "never narrower";
        // Either the page has all the width it needs, or the window already fills the screen and
        // cannot grow.
        EXPECT_TRUE(frame->WidthShort() == 0 || window.frameGeometry().width() >= room)
            << frame->WidthShort() << " px short at " << window.frameGeometry().width() << " of "
            << room;
        // Translates the frame's right edge into the window's coordinates, so that both numbers
        // can be compared.
        EXPECT_LE(frame->mapTo(&window, QPoint(frame->width(), 0)).x(), window.width())
            << "the frame is not cut off";
        EXPECT_GE(window.frameGeometry().left(), window.screen()->availableGeometry().left());
        EXPECT_LE(window.frameGeometry().right(), window.screen()->availableGeometry().right())
            << window.frameGeometry().left() << "+" << window.frameGeometry().width();
        widened = widened || window.width() > first;
    }
    // Without at least one page that made the window wider, the checks in the loop could pass
    // without the widening ever having happened.
    EXPECT_TRUE(widened) << "the account form is wider than the first window of " << first << " at "
                         << window.width() << " of " << room;
}

TEST_F(SetupSheetTest, ANewAccountRebuildsTheTreeWithinASecond) {
    using setup_pages::Entry;
    Build();
    // Opened by hand before the rebuild, so that the check further down can tell a kept state from
    // a default one.
    Sheet().Item(Entry::PopupKiller)->setExpanded(true);
    ASSERT_NE(Open(Entry::Language), nullptr);
    ExpectNamedControls(Sheet().CurrentFrame());
    setup_pages::SetupPageFrame* frame = Open(Entry::MailAccounts);
    ASSERT_NE(frame, nullptr);
    ExpectNamedControls(frame);
    auto* page = static_cast<mail::CNewAccountPage*>(frame->Page());
    mail::CAccountForm* form = page->Form();
    // Collects the form's complaints in place of a box, so that an Apply that was refused can be
    // explained by the first text.
    form->showMessage = [this](const std::string& text, const std::string&, int) {
        boxes.push_back(text);
    };
    form->EmailField()->setText("new@example.org");
    form->ShortNameField()->setText("fresh");
    form->PasswordField()->setText("pw");
    form->ServerField()->setText("127.0.0.1");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&program->Window()));
    QApplication::setActiveWindow(&program->Window());
    // The page is marked by this real mouse click, which needs the window exposed and active;
    // hence the two lines before it.
    QTest::mouseClick(form->EmailField(), Qt::LeftButton);
    ASSERT_TRUE(frame->Changed()) << "a click into an edit field marks the page";
    frame->ApplyButton()->click();
    // boxes.front() is evaluated only when the expectation fails, and then the list is not empty.
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    ASSERT_EQ(mail::ProcessMailAccounts().Count(), 1);

    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(
        WaitUntil([&] { return Sheet().Item(Entry::MailAccounts)->childCount() == 1; }, 2000));
    // The rebuild is served by the tab's one-second timer, so it can take up to a second; the half
    // second on top is slack. The item is looked up anew in each round, because a rebuild replaces
    // the tree's items.
    EXPECT_LT(t.elapsed(), 1500);
    EXPECT_TRUE(Sheet().Item(Entry::Mail)->isExpanded());
    EXPECT_TRUE(Sheet().Item(Entry::MailAccounts)->isExpanded());
    EXPECT_EQ(Sheet().EntryOf(Sheet().Tree()->currentItem()), Entry::MailAccounts);
    EXPECT_EQ(Sheet().Item(Entry::MailAccounts)->child(0)->text(0), "fresh");
    EXPECT_TRUE(Sheet().Item(Entry::PopupKiller)->isExpanded()) << "kept across the rebuild";
    EXPECT_FALSE(Sheet().Item(Entry::Plugins)->isExpanded());

    // The account's own page: a new short name rebuilds again, a delete
    // after the question takes it out of the tree.
    Sheet().Tree()->setCurrentItem(Sheet().AccountItem(0));
    frame = Sheet().CurrentFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->property("template").toInt(), 151);
    ExpectNamedControls(frame);
    auto* account = static_cast<mail::CAccountPage*>(frame->Page());
    account->Form()->ShortNameField()->setText("renamed");
    // Reports the edit as the page itself would after the user's input, so that Apply becomes
    // usable.
    emit account->changed();
    frame->ApplyButton()->click();
    ASSERT_TRUE(WaitUntil(
        [&] {
            // The account item can be missing during the wait, so it is tested before its text is
            // read.
            return Sheet().AccountItem(0) != nullptr &&
                   Sheet().AccountItem(0)->text(0) == "renamed";
        },
        2000));
    Sheet().Tree()->setCurrentItem(Sheet().AccountItem(0));
    // The page is fetched again, because the pointer from before the rebuild may belong to a page
    // that no longer exists.
    account = static_cast<mail::CAccountPage*>(Sheet().CurrentFrame()->Page());
    int asked = 0;
    // Answers the delete question with yes and counts it. It refers to a local variable, so it is
    // taken back at the end of the test.
    mail::CAccountPage::DeleteQuestion() = [&](QWidget*) {
        ++asked;
        return true;
    };
    // An unsaved change is made on purpose: a page left in this state would normally ask, and
    // after the deletion it must not.
    account->Form()->ServerField()->setText("changed.example.org");
    emit account->changed();
    account->DeleteButton()->click();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(mail::ProcessMailAccounts().Count(), 0);
    int before = questions;
    ASSERT_TRUE(
        WaitUntil([&] { return Sheet().Item(Entry::MailAccounts)->childCount() == 0; }, 2000));
    EXPECT_EQ(questions, before) << "a deleted account's page has nothing left to save";
    mail::CAccountPage::DeleteQuestion() = nullptr;
}

// Other parts ask for a page by leaving a number in g_setupPageToOpen. The tab is shown at once,
// but the page opens only when the timer serves the request and sets the number back to 0.
TEST_F(SetupSheetTest, OtherPartsOpenPagesThroughTheTab) {
    using setup_pages::Entry;
    Build();
    // The e-mail page's setup button: request 2.
    program->Window().Tabs()->setCurrentIndex(1);
    emit program->Mail().setupRequested();
    EXPECT_EQ(program->Window().Tabs()->currentIndex(), 4);
    // The limit covers two ticks of the one-second timer with some slack. Without this wait the
    // selection would still be the old one.
    ASSERT_TRUE(WaitUntil([] { return setup_pages::g_setupPageToOpen == 0; }, 2500));
    EXPECT_EQ(Sheet().EntryOf(Sheet().Tree()->currentItem()), Entry::MailAccounts);
    // The tray menu's customise command: request 4.
    RunTrayCommand(kTrayCustomize, program->TrayIcons());
    ASSERT_TRUE(WaitUntil([] { return setup_pages::g_setupPageToOpen == 0; }, 2500));
    EXPECT_EQ(Sheet().EntryOf(Sheet().Tree()->currentItem()), Entry::TrayMenu);
    ASSERT_NE(Sheet().CurrentFrame(), nullptr);
    EXPECT_EQ(Sheet().CurrentFrame()->property("template").toInt(), 225);
}

TEST_F(SetupSheetTest, TimeAndDatePageUpdatesTheTrayIcon) {
    Build();
    ASSERT_EQ(g_showDateIcon, 1);
    setup_pages::SetupPageFrame* frame = Open(setup_pages::Entry::TimeDate);
    ASSERT_NE(frame, nullptr);
    Named<QCheckBox>(frame->Page(), "NoDateOnIcon")->click();
    // Apply stores without leaving the page. The page then sets the global and has the icon
    // redrawn, which the two lines below check.
    frame->ApplyButton()->click();
    EXPECT_EQ(g_showDateIcon, 0);
    EXPECT_EQ(tray.principal.picture, platform::TrayPicture::Normal);
}

// Goes through three ways in which the window can come up, new mail, a click on the tray and a
// second start, and checks that each of them meets the password window first.
TEST_F(ProgramTest, TheLockGuardsTheTrayTheSecondStartAndTheNewMailRestore) {
    AddAccount();
    ASSERT_TRUE(SetRootValue(mail::kRestoreWindowValue, "1"));
    SecurityForm lock;
    lock.mode = kModeEveryTime;
    lock.password = "secret";
    lock.question = "q";
    lock.answer = "a";
    ASSERT_EQ(StoreSecurityForm(lock).outcome, StoreOutcome::Stored);
    // The unlocked state is process-wide, so one left by an earlier test would let the window open
    // without a question.
    g_accessUnlocked = 0;
    // Delivered before the start, so that the first pass finds mail and tries to restore the
    // window without any action by the user.
    Deliver("restore");
    Build();
    CPropertyAPPLICATION& window = program->Window();
    // The first pass of the check thread finds the mailbox's mail and
    // restores the window: the password window comes instead of the tabs.
    int asked = 0;
    // Counts the question, checks that the window is not visible behind it, and then refuses.
    auto cancel = [&](QWidget* w) {
        ++asked;
        EXPECT_FALSE(window.isVisible());
        static_cast<QDialog*>(w)->reject();
    };
    test::ModalScript script;
    script.On("PasswordWindow", cancel);
    ASSERT_TRUE(WaitUntil([&] { return asked == 1; })) << "the new-mail restore asked";
    EXPECT_FALSE(window.isVisible());

    // Two answers are queued for two attempts, the click and the second start. With the one from
    // the new mail this makes three.
    script.On("PasswordWindow", cancel).On("PasswordWindow", cancel);
    tray.principalEvents->Clicked();
    platform::SingleInstance::Requests second;
    // This is what the running program is told when it is started a second time.
    second.shows = 1;
    program->Serve(second);
    EXPECT_EQ(asked, 3);
    EXPECT_FALSE(window.isVisible());

    script.On("PasswordWindow", test::ModalScript::TypeAndOk("secret", [](QWidget* w) {
                  return static_cast<CPasswordWindow*>(w)->OkButton();
              }));
    tray.principalEvents->Clicked();
    EXPECT_TRUE(window.isVisible());
    // All prepared answers were used, so the password was really asked for and the window did not
    // just open.
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(g_accessUnlocked, 0) << "mode 2 asks every time";
    // Lets the check thread finish before the program is taken down.
    ASSERT_TRUE(WaitUntil([&] { return g_mailCheckRunning == 0; }));
}

// In this mode one correct password is enough until the session is locked. The test unlocks, locks
// the session and checks that both the window and the permission are gone.
TEST_F(ProgramTest, ALockedSessionHidesTheWindowInModeOne) {
    SecurityForm lock;
    lock.mode = kModeOnce;
    lock.password = "secret";
    lock.question = "q";
    lock.answer = "a";
    ASSERT_EQ(StoreSecurityForm(lock).outcome, StoreOutcome::Stored);
    g_accessUnlocked = 0;
    Build();
    CPropertyAPPLICATION& window = program->Window();
    test::ModalScript script;
    script.On("PasswordWindow", test::ModalScript::TypeAndOk("secret", [](QWidget* w) {
                  return static_cast<CPasswordWindow*>(w)->OkButton();
              }));
    tray.principalEvents->Clicked();
    ASSERT_TRUE(window.isVisible());
    ASSERT_EQ(g_accessUnlocked, 1);
    // Plays the desktop's signal that the session was locked.
    sessionWatch->Lock();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(g_accessUnlocked, 0);
    script.On("PasswordWindow", [](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    tray.principalEvents->Clicked();
    EXPECT_TRUE(script.Done()) << "the next click asked";
    EXPECT_FALSE(window.isVisible());
    // Set back for the tests that follow, which share this global.
    g_accessUnlocked = 0;
}

} // namespace

namespace {

// Mirrors the block of counters that the test plug-in exposes. The number, types and order of the
// fields must match those in the plug-in, because the memory is read through a cast pointer and
// nothing checks it.
struct FixtureCounts {
    int setHost, start, pause, resume, exitCalls, create, move, setActive, killActive;
};

// An enabled plug-in gets its tab after the built-in ones, is started, is
// paused by the tray menu, is activated with its tab, and ends once.
TEST_F(ProgramTest, TheStartRunsThePeriodicChecksAndTheDialUpSwitchFollowsTheRun) {
    // The settings are written before Build, because both effects belong to the start of the
    // program.
    ASSERT_TRUE(SetRootValue("BACKUP_auto_check", "1"));
    ASSERT_TRUE(SetRootValue("_DISABLE_AUTO_DIAL_", "1"));
    Build();
    // The whole list is compared, so the order and the arguments count as well as the names.
    EXPECT_EQ(companions->starts, (std::vector<std::string>{"upgrade 1", "upgrade 2", "BackUp 1"}));
    // The year comes from the fixture's clock and not from the real date.
    EXPECT_EQ(RootText("BACKUP_auto_time_year"), "2024");
    using Key = platform::DialUpSettings::Key;
    EXPECT_EQ(dialUp->keys[Key::InternetSettings].value, 0u) << "off while the program runs";
    program->Shutdown();
    // The fake still exists here, because Shutdown ends the run but leaves the program object
    // alive until TearDown.
    EXPECT_EQ(dialUp->keys[Key::InternetSettings].value, 1u) << "on again after the run";
}

TEST_F(ProgramTest, AnEnabledPlugInGetsItsTabAndIsDrivenToItsEnd) {
    // Two plug-ins are installed and only one is enabled. The tab count below shows that the other
    // one is left out.
    test::InstallPluginFixture("every", data + "Plugins", "Every.so");
    test::InstallPluginFixture("none", data + "Plugins", "off.so");
    ASSERT_TRUE(plugins::SetPluginEnabled("Every.so", true));
    Build();
    CPropertyAPPLICATION& window = program->Window();
    // The five built-in tabs have the positions 0 to 4, so the plug-in's tab is the sixth, at
    // position 5.
    ASSERT_EQ(window.Tabs()->count(), 6);
    EXPECT_EQ(window.Tabs()->tabText(5).toStdString(), Lang(24) + " v2.0");
    auto* page = qobject_cast<plugins::CPluginPP*>(window.Tabs()->widget(5));
    ASSERT_NE(page, nullptr);
    // Looks up a function in the loaded library by name and calls it. It returns a pointer to the
    // live counters, so later checks see new values without asking again.
    auto counts =
        reinterpret_cast<FixtureCounts* (*)()>(dlsym(page->Library().handle, "FixtureCountsPP"))();
    EXPECT_EQ(counts->start, 1);
    EXPECT_TRUE(plugins::StartGuard::LeftMarked().empty()) << "cleared after the start";

    // The same command switches back and forth: the first call pauses the plug-in, the second
    // resumes it.
    RunTrayCommand(kTrayPause, program->TrayIcons());
    EXPECT_EQ(counts->pause, 1);
    RunTrayCommand(kTrayPause, program->TrayIcons());
    EXPECT_EQ(counts->resume, 1);

    window.ShowOnTab(5);
    QCoreApplication::processEvents();
    // The plug-in's page is created when its tab is first shown, and showing it also activates it.
    // Hiding the window below must deactivate it again.
    EXPECT_EQ(counts->create, 1);
    EXPECT_EQ(counts->setActive, 1);
    window.HideToTray();
    EXPECT_EQ(counts->killActive, 1);

    program->Shutdown();
    EXPECT_EQ(counts->exitCalls, 1);
    // Destroying the program after Shutdown must not end the plug-in a second time, so the counter
    // stays at 1.
    program.reset();
    EXPECT_EQ(counts->exitCalls, 1);
}

} // namespace

// The application object has to exist before any widget is made, so it is created ahead of all
// tests and lives until they are done. The result of the run becomes the exit code, which is not
// zero when a test fails.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
