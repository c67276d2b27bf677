/*
 * Drives the widgets of the lock: the password and question windows, the settings page and the
 * main window behind the guard. Some tests let a ModalScript act on the real dialogs, which has to
 * be filled before the blocking call; others give QtSecurityLock a callback that counts the
 * windows and grants or refuses. GuardTest joins the lock, the main window and the tray icons on
 * fakes and checks which ways of showing the window lead to a question. The settings store, the
 * key provider and g_accessUnlocked carry the state between these parts.
 */
#include "common/app_state.h"
#include "common/language_table.h"
#include "common/own_lines.h"
#include "common/secret.h"
#include "common/settings_key.h"
#include "core/security_settings.h"
#include "core/tray_menu_store.h"
#include "core/ui/property_application.h"
#include "core/ui/qt_security_lock.h"
#include "core/ui/security_page.h"
#include "core/ui/security_windows.h"
#include "core/ui/tray_icons.h"
#include "core/ui/tray_menu.h"
#include "platform/fake/fake_clock_change.h"
#include "platform/fake/fake_sound.h"
#include "platform/fake/fake_tray.h"
#include "tests/support/fake_shell_ports.h"
#include "tests/support/modal_script.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace mornbell;

namespace {

// Polls every 10 ms and lets the event loop run in between, so the timers that the condition
// depends on can fire. The condition is tested before the time, so one that already holds returns
// true at once; after ms without success the result is false.
template <typename F> bool WaitUntil(F done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) {
            return false;
        }
        QTest::qWait(10);
    }
    return true;
}

// Gives TypeAndOk the button to press. The cast is unchecked, so it fits just the steps scripted
// for "PasswordWindow"; QuestionOk is the same for the question.
QPushButton* PasswordOk(QWidget* w) {
    return static_cast<CPasswordWindow*>(w)->OkButton();
}
QPushButton* QuestionOk(QWidget* w) {
    return static_cast<CQuestionWindow*>(w)->OkButton();
}

class SecurityUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string lan = test::SourceDir() + "/data/English.lan";
        // Loads the English texts, because the tests compare message boxes with literal English
        // and with Lang.
        LanguageLine(0, 1, lan.c_str());
        platform::SetProcessSound(std::make_unique<platform::FakeSound>());
        // Tests that need an unreadable password switch to another fill after SetLock has stored
        // it under this one.
        SetSecretKeyProvider([](SecretKey& k) {
            k.fill(3);
            return true;
        });
        g_accessUnlocked = 0;
    }
    void TearDown() override {
        SetSecretKeyProvider(nullptr);
        g_accessUnlocked = 0;
    }
    void Put(const char* name, const std::string& text) {
        CSettingsKey root;
        ASSERT_TRUE(root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot));
        ASSERT_TRUE(root.WriteString(name, text));
    }
    std::string Get(const char* name) {
        CSettingsKey root;
        std::string text;
        if (root.Open(Hive::CurrentUser, kSettingsRoot)) {
            root.ReadString(name, text, kSecurityValueCapacity);
        }
        return text;
    }
    // Stores through the form, as the page does, so the secrets are protected with the current key
    // and have to be read under it. The single minute makes the period of mode 3 60,000 ms.
    void SetLock(const char* mode) {
        SecurityForm f;
        f.mode = std::atoi(mode);
        f.password = "secret";
        f.question = "Where were you born?";
        f.answer = "Łódź";
        f.minutes = "1";
        ASSERT_EQ(StoreSecurityForm(f).outcome, StoreOutcome::Stored);
    }
    // A lock whose password window says yes or no as the test wants.
    QtSecurityLock::Options Scripted() {
        QtSecurityLock::Options o;
        // No timer checks for inactivity on its own; the tests move the clocks and call
        // CheckInactivity themselves.
        o.startTimer = false;
        o.clock = {[this] { return wall; }, [this] { return steady; }};
        o.runPasswordWindow = [this](PasswordCheck& check) {
            ++windows;
            // With grant off the password is not tried, which plays a cancelled window. With grant
            // on it still has to match the stored one, so a yes here is a real success of the
            // check.
            return grant && check.TryPassword("secret");
        };
        o.showProblem = [this](const std::string& text) { problems.push_back(text); };
        return o;
    }

    test::TempSettingsStore store;
    // Wall and monotonic time in milliseconds. They move separately, so a test can play a machine
    // that slept.
    int64_t wall = 1'700'000'000'000;
    int64_t steady = 1000;
    int windows = 0;
    bool grant = true;
    std::vector<std::string> problems;
};

TEST_F(SecurityUiTest, PasswordWindowCountsFailuresAndTheQuestionLetsIn) {
    SetLock("2");
    // Keeps the real dialogs, unlike Scripted(), and switches off just the timer.
    QtSecurityLock::Options o;
    o.startTimer = false;
    QtSecurityLock lock(std::move(o));
    test::ModalScript script;
    // Queues three rounds of a wrong password and its message box. This happens before Ask, which
    // does not return while a dialog is open.
    for (const char* wrong : {"a", "b", "c"}) {
        script
            .On("PasswordWindow",
                [wrong](QWidget* w) {
                    auto* p = static_cast<CPasswordWindow*>(w);
                    // Looked at before the entry is sent: at "c" two failures have been counted,
                    // so the button is still hidden.
                    EXPECT_FALSE(p->ForgottenButton()->isVisible()) << wrong;
                    EXPECT_EQ(p->Entry()->echoMode(), QLineEdit::Password);
                    p->Entry()->setText(wrong);
                    p->OkButton()->click();
                })
            .Box();
    }
    script
        .On("PasswordWindow",
            [](QWidget* w) {
                auto* p = static_cast<CPasswordWindow*>(w);
                EXPECT_TRUE(p->ForgottenButton()->isVisible()) << "after the third failure";
                p->ForgottenButton()->click();
            })
        .On("QuestionWindow", test::ModalScript::TypeAndOk("lodz", QuestionOk))
        .Box()
        .On("QuestionWindow",
            [](QWidget* w) {
                EXPECT_NE(w->findChild<QLabel*>()->text().indexOf("born"), -1);
                // Upper case is accepted where "lodz" without its marks was refused a step
                // earlier.
                test::ModalScript::TypeAndOk("ŁÓDŹ", QuestionOk)(w);
            })
        .Box();
    EXPECT_TRUE(lock.Ask());
    EXPECT_TRUE(script.Done());
    // Three for the passwords, one for the wrong answer and one after the right answer.
    ASSERT_EQ(script.Boxes().size(), 5u);
    EXPECT_EQ(script.Boxes()[0], "Invalid password!");
    EXPECT_EQ(script.Boxes()[3], "Incorrect answer!");
    EXPECT_EQ(script.Boxes()[4], Lang(299));
    EXPECT_EQ(g_accessUnlocked, 0) << "mode 2 asks again next time";

    // Cancel keeps it shut.
    test::ModalScript cancel;
    cancel.On("PasswordWindow", [](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    EXPECT_FALSE(lock.Ask());
    // The right password.
    test::ModalScript right;
    right.On("PasswordWindow", test::ModalScript::TypeAndOk("secret", PasswordOk));
    EXPECT_TRUE(lock.Ask());
}

TEST_F(SecurityUiTest, TheRestoredPasswordIsWipedWhenItsWindowCloses) {
    // Built by hand and not read from the store, so the test holds the same check that the window
    // works on.
    StoredSecret password;
    password.form = SecretForm::Protected;
    password.text = "secret";
    StoredSecret answer;
    answer.text = "x";
    PasswordCheck check(password, "q", answer);
    {
        CPasswordWindow w(check);
        w.Entry()->setText("typed");
        w.reject();
        // Read while the window object still exists, so it is the closing that clears the field
        // and not the destruction.
        EXPECT_TRUE(w.Entry()->text().isEmpty());
    }
    // The check outlives the window, and closing the window has wiped the secrets inside it. The
    // empty entry matters most: if wiping left a plain empty password, an empty entry would open
    // the lock.
    EXPECT_FALSE(check.TryPassword("secret"));
    EXPECT_FALSE(check.TryPassword("")) << "a wiped check matches nothing";
    EXPECT_EQ(check.TryAnswer("x"), PasswordCheck::Answer::Wrong);
}

TEST_F(SecurityUiTest, AProblemIsShownInsteadOfTheWindow) {
    SetLock("1");
    SetSecretKeyProvider([](SecretKey& k) {
        k.fill(4); // another key: the stored password cannot be recovered
        return true;
    });
    QtSecurityLock lock(Scripted());
    EXPECT_FALSE(lock.Ask());
    // The scripted window would have been counted, so zero shows that the problem took its place.
    EXPECT_EQ(windows, 0);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], OwnText(kLinePasswordUnrecoverable));
    // The text has to name the command that resets the settings, as the user cannot get past this
    // lock with a password.
    EXPECT_NE(problems[0].find("mornbellctl security reset"), std::string::npos);
}

// --- the page ------------------------------------------------------------------

TEST_F(SecurityUiTest, PageOpensWithTheStoredValuesAndEnablesByMode) {
    SetLock("3");
    // The page reads the store while it is built, so the values have to be there first. The index
    // in the mode box is the mode number itself.
    CSecuritySetup page;
    EXPECT_EQ(page.Mode()->currentIndex(), 3);
    EXPECT_EQ(page.Mode()->count(), 4);
    EXPECT_EQ(page.Password()->text(), "secret");
    EXPECT_EQ(page.Password()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(page.Answer()->text(), "Łódź");
    EXPECT_EQ(page.Question()->text(), "Where were you born?");
    EXPECT_EQ(page.Minutes()->text(), "1");
    EXPECT_TRUE(page.Minutes()->isEnabled());
    // isHidden is used because the page is not shown in this test, and isVisible would be false
    // for its children in any case.
    EXPECT_TRUE(page.Problem()->isHidden());
    page.Mode()->setCurrentIndex(2);
    // The minutes belong to mode 3 alone; mode 2 still needs the password, and mode 0 switches off
    // all four fields.
    EXPECT_FALSE(page.Minutes()->isEnabled());
    EXPECT_TRUE(page.Password()->isEnabled());
    page.Mode()->setCurrentIndex(0);
    for (QLineEdit* e : {page.Password(), page.Question(), page.Answer(), page.Minutes()}) {
        EXPECT_FALSE(e->isEnabled());
        EXPECT_FALSE(e->accessibleName().isEmpty());
    }
}

TEST_F(SecurityUiTest, PageSaysWhenTheStoredValuesCannotBeShown) {
    SetLock("2");
    SetSecretKeyProvider([](SecretKey& k) {
        k.fill(4);
        return true;
    });
    {
        CSecuritySetup page;
        EXPECT_FALSE(page.Problem()->isHidden());
        EXPECT_EQ(page.Problem()->text().toStdString(), OwnText(kLineStoredPasswordLost));
        EXPECT_TRUE(page.Password()->text().isEmpty());
    }
    // One value too long to read spoils the whole reading: the page names that value and falls
    // back to mode 0 instead of showing the rest.
    Put(kSecurityQuestionValue, std::string(9000, 'q'));
    CSecuritySetup page;
    EXPECT_NE(page.Problem()->text().indexOf(kSecurityQuestionValue), -1);
    EXPECT_EQ(page.Mode()->currentIndex(), 0) << "nothing shown as stored";
}

TEST_F(SecurityUiTest, ApplyChecksInOrderAndStoresNothingWhenRefused) {
    struct Case {
        const char* name;
        int mode;
        QString password, question, answer;
        bool reenterOk;
        QString reentered;
        bool stored;
        std::string box; // the message, empty: none
    };
    const QString p301(301, 'p');
    // The rows follow the order of the checks. Length comes first and counts in mode 0 too, then
    // the empty password, then the re-entry, and after it the question and answer. So "empty
    // question" is refused although the password was re-entered correctly, and a cancelled
    // re-entry ends without a message.
    const Case cases[] = {
        {"too long", 1, p301, "q", "a", true, p301, false, OwnText(kLinePasswordTooLong)},
        {"too long, mode 0", 0, p301, "", "", true, "", false, OwnText(kLinePasswordTooLong)},
        {"empty password", 2, "", "q", "a", true, "", false,
         OwnText(kLineEmptyPassword, {Lang(287)})},
        {"re-entry differs", 2, "new", "q", "a", true, "New", false, Lang(303)},
        {"re-entry cancelled", 2, "new", "q", "a", false, "new", false, ""},
        {"empty question", 1, "new", "", "a", true, "new", false, Lang(294)},
        {"empty answer", 3, "new", "q", "", true, "new", false, Lang(294)},
        {"answer too long", 3, "new", "q", p301, true, "new", false, OwnText(kLineQuestionTooLong)},
        {"good", 2, "new", "q2", "a2", true, "new", true, ""},
        {"mode 0 without re-entry", 0, "", "", "", false, "", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempSettingsStore fresh;
        SetLock("1");
        std::string oldPassword = Get(kSecurityPasswordValue);
        g_accessUnlocked = 1;
        int reentries = 0;
        // Stands in for the re-entry dialog: it fills the field and returns whether the user
        // pressed OK.
        CSecuritySetup page(nullptr, [&](CReentryWindow& w) {
            ++reentries;
            w.Entry()->setText(c.reentered);
            return c.reenterOk;
        });
        page.Mode()->setCurrentIndex(c.mode);
        page.Password()->setText(c.password);
        page.Question()->setText(c.question);
        page.Answer()->setText(c.answer);
        test::ModalScript script;
        if (!c.box.empty()) {
            // Queued before Store, which waits inside the message box until somebody closes it.
            script.Box();
        }
        EXPECT_EQ(page.Store(), c.stored);
        QTest::qWait(20);
        EXPECT_TRUE(script.Done());
        if (!c.box.empty()) {
            ASSERT_EQ(script.Boxes().size(), 1u);
            EXPECT_EQ(script.Boxes()[0], c.box);
        }
        SecuritySettings s = ReadSecuritySettings(SecurityRead::Everything);
        if (c.stored) {
            EXPECT_EQ(s.mode, c.mode);
            EXPECT_EQ(s.password.text, c.password.toStdString());
            EXPECT_EQ(s.answer.text, c.answer.toStdString());
            EXPECT_EQ(s.password.form,
                      c.password.isEmpty() ? SecretForm::None : SecretForm::Protected);
        } else {
            EXPECT_EQ(s.mode, 1);
            // Compares the protected text itself, so it shows that the value was not written
            // again, which an equal password would not prove.
            EXPECT_EQ(Get(kSecurityPasswordValue), oldPassword);
            EXPECT_EQ(s.question, "Where were you born?");
        }
        // No re-entry in mode 0, for a password that is too long or for an empty one. "answer too
        // long" has another message and does count one.
        EXPECT_EQ(
            reentries,
            c.mode == 0 || c.box == OwnText(kLinePasswordTooLong) || c.password.isEmpty() ? 0 : 1);
        // Goes by the mode chosen on the page, not by the outcome: "empty password" with mode 2
        // stores nothing and still ends with the flag at 0.
        EXPECT_EQ(g_accessUnlocked, c.mode == 2 ? 0 : 1) << "mode 2 locks at once";
    }
}

TEST_F(SecurityUiTest, ApplyWithoutTheKeyStoresNothingAndSaysSo) {
    SetLock("1");
    CSecuritySetup page(nullptr, [](CReentryWindow& w) {
        w.Entry()->setText("changed");
        return true;
    });
    page.Password()->setText("changed");
    // Withdrawn after the page was built, because the page needs the key to show the stored
    // password. The re-entry matches, so the missing key is the one cause of the refusal.
    SetSecretKeyProvider([](SecretKey&) { return false; });
    test::ModalScript script;
    script.Box();
    EXPECT_FALSE(page.Store());
    ASSERT_EQ(script.Boxes().size(), 1u);
    EXPECT_EQ(script.Boxes()[0], OwnText(kLinePasswordNotProtected));
    // The old key comes back so that the stored password can be read and compared.
    SetSecretKeyProvider([](SecretKey& k) {
        k.fill(3);
        return true;
    });
    EXPECT_EQ(ReadSecuritySettings(SecurityRead::Everything).password.text, "secret");
}

// Every control of the page and of the window after three failures lies
// inside its window at the size the window asks for; the pictures are kept
// when MORNBELL_SCREENSHOT_DIR names a folder.
TEST_F(SecurityUiTest, NothingIsCutAndThePicturesCanBeKept) {
    SetLock("3");
    const char* dir = std::getenv("MORNBELL_SCREENSHOT_DIR");
    auto inside = [](QWidget& top) {
        // Takes the larger width and the larger height of the two hints, so neither the wish nor
        // the minimum is undercut.
        top.resize(top.sizeHint().expandedTo(top.minimumSizeHint()));
        top.show();
        QTest::qWait(20);
        for (QWidget* w : top.findChildren<QWidget*>()) {
            // geometry() is relative to the parent, so it can be compared with the window's
            // rectangle for direct children alone. A deeper widget would be measured from another
            // origin.
            if (!w->isVisible() || w->parentWidget() != &top) {
                continue;
            }
            EXPECT_TRUE(top.rect().contains(w->geometry())) << w->metaObject()->className();
        }
    };
    CSecuritySetup page;
    inside(page);
    if (dir) {
        page.grab().save(QString(dir) + "/security_page.png");
    }
    SecuritySettings stored = ReadSecuritySettings(SecurityRead::Everything);
    PasswordCheck check(stored.password, stored.question, stored.answer);
    for (const char* wrong : {"a", "b", "c"}) {
        // The failures are counted in the check and not in the window, so a window built
        // afterwards offers the question at once.
        check.TryPassword(wrong);
    }
    CPasswordWindow window(check);
    inside(window);
    EXPECT_TRUE(window.ForgottenButton()->isVisible());
    if (dir) {
        window.grab().save(QString(dir) + "/password_window_forgotten.png");
    }
}

// --- the guard of the main window ------------------------------------------------

class GuardTest : public SecurityUiTest {
protected:
    // The order matters: the lock comes first because the ports refer to it, then the window and
    // its icons, then Attach joins the three, and Initialise runs last, when the guard is in
    // place. Settings that matter at the start have to be stored before this call.
    void Build(bool trayAvailable) {
        lock = std::make_unique<QtSecurityLock>(Scripted());
        ShellPorts ports = shell.Ports();
        // Takes the fake ports over and puts the real lock in the first place.
        ShellPorts withLock{*lock,         ports.reminders, ports.mail,       ports.popupKiller,
                            ports.plugins, ports.periodic,  ports.assistants, ports.setup};
        window = std::make_unique<CPropertyAPPLICATION>("Mornbell", withLock);
        // Bare pages are enough, as the tests just look at which tab is current.
        for (int i = 0; i < 5; ++i) {
            window->AddPage(new QWidget, QString::number(i));
        }
        icons = new CTrayIcons(window.get(), tray);
        icons->AddPrincipal();
        lock->Attach(window.get(), icons);
        CPropertyAPPLICATION::InitOptions init;
        init.trayAvailable = trayAvailable;
        init.startTimers = false;
        window->Initialise(init);
        QTest::qWait(10);
    }
    void TearDown() override {
        // The window was given the lock through its ports, so it has to go before the lock does.
        window.reset();
        lock.reset();
        SecurityUiTest::TearDown();
    }

    test::FakeShell shell;
    platform::FakeTray tray;
    std::unique_ptr<QtSecurityLock> lock;
    std::unique_ptr<CPropertyAPPLICATION> window;
    CTrayIcons* icons = nullptr;
};

TEST_F(GuardTest, EveryWayOfShowingTheWindowAsksInModeTwo) {
    SetLock("2");
    Build(true);
    ASSERT_FALSE(window->isVisible());
    grant = false;
    icons->PrincipalLeftClick();
    icons->ShowFromSecondCopy();
    EXPECT_FALSE(window->ShowOnTab(1));
    RunTrayCommand(kTrayConfiguration, *icons);
    // The left click, the second copy, ShowOnTab and the tray command asked once each, and the
    // refusals left the window hidden.
    EXPECT_EQ(windows, 4);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->Tabs()->currentIndex(), 0) << "a refused show changes no tab";

    grant = true;
    EXPECT_TRUE(window->ShowOnTab(1));
    EXPECT_EQ(windows, 5);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->Tabs()->currentIndex(), 1);
    // In sight already: nothing to ask.
    EXPECT_TRUE(window->ShowOnTab(2));
    EXPECT_EQ(windows, 5);
    window->HideToTray();
    icons->PrincipalLeftClick();
    // Hiding ends the grant in mode 2, so the next click asks again.
    EXPECT_EQ(windows, 6);
}

TEST_F(GuardTest, WithoutATrayTheLockedPanelCoversTheTabs) {
    SetLock("2");
    Build(false);
    // Without a tray there is no icon to bring the window back, so it is shown at the start, with
    // the panel over the tabs and without a question.
    ASSERT_TRUE(window->isVisible());
    EXPECT_TRUE(window->Covered());
    EXPECT_FALSE(window->Tabs()->isVisible());
    EXPECT_TRUE(window->LockedPanel()->isVisible());
    EXPECT_EQ(windows, 0);

    grant = false;
    EXPECT_FALSE(window->ShowOnTab(1)) << "the mail check's restore asks too";
    EXPECT_TRUE(window->Covered());
    auto* unlock = window->LockedPanel()->findChild<QPushButton*>("UnlockButton");
    ASSERT_NE(unlock, nullptr);
    unlock->click();
    EXPECT_TRUE(window->Covered());
    grant = true;
    unlock->click();
    EXPECT_FALSE(window->Covered());
    EXPECT_TRUE(window->Tabs()->isVisible());
    // The refused ShowOnTab, the refused click and the granted click.
    EXPECT_EQ(windows, 3);

    // Minimised (the hide button without a tray): covered on the way down.
    window->HideToTray();
    EXPECT_TRUE(window->Covered());
}

TEST_F(GuardTest, WithoutATrayAndWithoutAModeNothingCovers) {
    // No mode is stored, which counts as no lock.
    Build(false);
    EXPECT_FALSE(window->Covered());
    EXPECT_TRUE(window->ShowOnTab(1));
    EXPECT_EQ(windows, 0);
}

TEST_F(GuardTest, TheTrayMenuLocksAndTheNextShowAsks) {
    SetLock("1");
    Build(true);
    // This success sets the flag, and the two shows that follow rely on it and open no window.
    ASSERT_TRUE(window->ShowMain());
    ASSERT_EQ(g_accessUnlocked, 1);
    EXPECT_TRUE(window->ShowOnTab(1));
    window->HideToTray();
    icons->PrincipalLeftClick();
    EXPECT_EQ(windows, 1) << "mode 1 asks once";
    // Hides the window and clears the flag, so the next click has to ask even in mode 1.
    RunTrayCommand(kTrayLock, *icons);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(g_accessUnlocked, 0);
    icons->PrincipalLeftClick();
    EXPECT_EQ(windows, 2);
}

TEST_F(GuardTest, InactivityLocksWithTheAnimationAndTheNextShowAsks) {
    SetLock("3"); // one minute
    Build(true);
    icons->PrincipalLeftClick();
    ASSERT_EQ(g_accessUnlocked, 1);
    window->HideToTray();
    // 59,000 ms on both clocks, one second short of the period, so the first check leaves the flag
    // alone.
    steady += 59'000;
    wall += 59'000;
    lock->CheckInactivity();
    EXPECT_EQ(g_accessUnlocked, 1);
    // Asleep for an hour: only the wall clock moved.
    wall += 3600'000;
    std::vector<platform::TrayPicture> frames;
    lock->CheckInactivity();
    EXPECT_EQ(g_accessUnlocked, 0);
    EXPECT_TRUE(icons->Animating());
    EXPECT_EQ(tray.principal.tooltip, "") << "an empty tip while it plays";
    ASSERT_TRUE(WaitUntil([&] {
        // Notes a picture just when it differs from the last one, so polling every 10 ms does not
        // fill the list with repeats.
        if (frames.empty() || frames.back() != tray.principal.picture) {
            frames.push_back(tray.principal.picture);
        }
        return !icons->Animating();
    }));
    using P = platform::TrayPicture;
    // The lock closes and opens in turn, ends closed, and then the icon returns to the date.
    EXPECT_EQ(frames,
              (std::vector<P>{P::Locked, P::LockOpen, P::Locked, P::LockOpen, P::Locked, P::Date}));
    icons->PrincipalLeftClick();
    EXPECT_EQ(windows, 2);
}

TEST_F(GuardTest, TheInactivityLockLeavesAWindowInSightAlone) {
    SetLock("3");
    Build(true);
    ASSERT_TRUE(window->ShowMain());
    // One second past the period, on the monotonic clock alone.
    steady += 61'000;
    lock->CheckInactivity();
    EXPECT_EQ(g_accessUnlocked, 0);
    // The access is gone but the window stays as it is, neither hidden nor covered.
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->Covered());
}

} // namespace

int main(int argc, char** argv) {
    // Widgets need a QApplication, so it exists before a test runs. Qt takes its own options out
    // of argv here, and GoogleTest reads what is left.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
