/*
 * Runs the real confirmation and warning boxes, and the bridge that lets worker threads ask
 * questions, against a temporary settings store. Run() blocks until the box is answered, so each
 * test that opens one plants its click or probe in a timer beforehand, or lets the countdown
 * answer. Results are checked in two places: the returned button number, 1 for the first and 2 for
 * the second, and the flag text left under the confirmations key.
 */
#include "common/language_table.h"
#include "common/ui/box_sound.h"
#include "common/ui/confirm_dialog.h"
#include "common/ui/qt_ui_bridge.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace mornbell;

namespace {

class ConfirmDialogTest : public ::testing::Test {
protected:
    // The tests compare English captions, so the English language file is loaded before a box is
    // built. The sound hook records the icon kind in place of playing anything.
    void SetUp() override {
        std::string lan = test::SourceDir() + "/data/English.lan";
        LanguageLine(0, 1, lan.c_str());
        SetBoxSound([this](int kind) { sounds.push_back(kind); });
    }
    // The hook captures this fixture, so it has to be gone before the fixture is destroyed.
    void TearDown() override { SetBoxSound(nullptr); }
    test::TempSettingsStore store;
    std::vector<int> sounds;

    std::string Stored(const std::string& name) {
        CSettingsKey key;
        key.Open(Hive::CurrentUser, kConfirmationsKey);
        return key.Text(name);
    }
};

TEST_F(ConfirmDialogTest, CountdownShowsSecondsAndPressesTheFirstButton) {
    ConfirmSetup s;
    s.message = "Closing";
    s.iconKind = kIconInformation;
    s.countdownSeconds = 3;
    CConfirmDialog box(s);
    EXPECT_EQ(box.FirstButton()->text(), "OK  (3)");
    QStringList seen;
    QTimer probe;
    // Polls every 100 ms but keeps a caption only when it changed, so the list holds one entry per
    // countdown step. Nothing clicks here: the return value 1 comes from the countdown itself.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (seen.isEmpty() || seen.back() != box.FirstButton()->text()) {
            seen << box.FirstButton()->text();
        }
    });
    probe.start(100);
    EXPECT_EQ(box.Run(), 1);
    EXPECT_EQ(sounds, std::vector<int>{kIconInformation}) << "the box sounds once as it opens";
    EXPECT_TRUE(seen.contains("OK  (2)")) << seen.join("|").toStdString();
    EXPECT_TRUE(seen.contains("OK  (1)")) << seen.join("|").toStdString();
}

TEST_F(ConfirmDialogTest, CountdownCanPressTheSecondButton) {
    ConfirmSetup s;
    s.buttonSet = kButtonsYesNo;
    s.countdownSeconds = 2;
    // The seconds are shown on the button that will be pressed, so the suffix moves to "No" and
    // the first caption stays bare.
    s.countdownPressesFirst = false;
    CConfirmDialog box(s);
    EXPECT_EQ(box.FirstButton()->text(), "Yes");
    EXPECT_EQ(box.SecondButton()->text(), "No  (2)");
    EXPECT_EQ(box.Run(), 2);
}

// A box over the hidden main window opens in the middle of its screen, not
// in the corner.
TEST_F(ConfirmDialogTest, ABoxOverAHiddenWindowIsCentredOnItsScreen) {
    QWidget hidden;
    hidden.resize(400, 300);
    ConfirmSetup s;
    s.message = "The server did not answer.";
    CConfirmDialog box(s, &hidden);
    QPoint centre;
    // The position is taken while the box is still open, just before the click that ends Run().
    QTimer::singleShot(100, [&] {
        centre = box.frameGeometry().center();
        box.FirstButton()->click();
    });
    box.Run();
    QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((centre - area.center()).manhattanLength(), 4)
        << centre.x() << "," << centre.y() << " on " << area.width() << "x" << area.height();
}

TEST_F(ConfirmDialogTest, ShortCountdownNeverStarts) {
    // A countdown needs at least 2 seconds; with 1 the caption gets no suffix and SecondsLeft() is
    // 0, not 1.
    for (int seconds : {0, 1}) {
        ConfirmSetup s;
        s.countdownSeconds = seconds;
        CConfirmDialog box(s);
        EXPECT_EQ(box.FirstButton()->text(), "OK");
        EXPECT_EQ(box.SecondsLeft(), 0);
    }
}

TEST_F(ConfirmDialogTest, EmptyValueNameShowsWithDisabledCheckBox) {
    // Without a value name there is nowhere to store the check, so the box cannot be silenced and
    // still has to open.
    ConfirmSetup s;
    CConfirmDialog box(s);
    EXPECT_FALSE(box.CheckBox()->isEnabled());
    EXPECT_EQ(box.CheckBox()->text(), "Don't show me this message again.");
    QTimer::singleShot(50, [&] { box.FirstButton()->click(); });
    EXPECT_EQ(box.Run(), 1);
}

TEST_F(ConfirmDialogTest, TwoClicksThenNoLeavesZero) {
    ConfirmSetup s;
    s.valueName = "DONT_SHOW_exit_1";
    s.buttonSet = kButtonsYesNo;
    CConfirmDialog box(s);
    ASSERT_TRUE(box.CheckBox()->isEnabled());
    // Each click writes to the store straight away, first "1" and then "0"; answering No
    // afterwards neither undoes nor repeats that.
    QTimer::singleShot(50, [&] {
        box.CheckBox()->click();
        EXPECT_EQ(Stored("DONT_SHOW_exit_1"), "1") << "stored at the click";
        box.CheckBox()->click();
        box.SecondButton()->click();
    });
    EXPECT_EQ(box.Run(), 2);
    EXPECT_EQ(Stored("DONT_SHOW_exit_1"), "0");
}

TEST_F(ConfirmDialogTest, SuppressedBoxReturnsOneWithoutShowing) {
    ConfirmSetup s;
    s.valueName = "DONT_SHOW_exit_2";
    CSettingsKey key;
    key.OpenOrCreate(Hive::CurrentUser, kConfirmationsKey);
    key.WriteString("DONT_SHOW_exit_2", "1");
    // No timer is set to click: if the stored "1" were ignored, Run() would wait for an answer and
    // the test would hang.
    CConfirmDialog box(s);
    EXPECT_EQ(box.Run(), 1);
    EXPECT_FALSE(box.isVisible());
}

TEST_F(ConfirmDialogTest, OkCancelSetAndEnlargeSteps) {
    ConfirmSetup s;
    s.buttonSet = 1;
    CConfirmDialog plain(s);
    // Four steps make the box 40 pixels higher and 20 wider, that is 10 and 5 for each step.
    s.enlargeSteps = 4;
    CConfirmDialog big(s);
    EXPECT_EQ(plain.SecondButton()->text(), "Cancel");
    EXPECT_EQ(big.height() - plain.height(), 40);
    EXPECT_EQ(big.width() - plain.width(), 20);
}

TEST_F(ConfirmDialogTest, WarningChoiceYesStoresTheCheckBox) {
    WarningChoiceSetup w;
    w.message = "Delete?";
    w.checkText = "Copy to trash";
    w.valueName = "DONT_SHOW_trash_copy";
    CWarningChoiceDialog box(w);
    EXPECT_EQ(box.windowTitle(), "WARNING!");
    QTimer::singleShot(50, [&] {
        box.CheckBox()->setChecked(true);
        box.accept();
        box.done(1);
    });
    EXPECT_EQ(box.Run(), 1);
    EXPECT_TRUE(box.Checked());
    EXPECT_EQ(Stored("DONT_SHOW_trash_copy"), "1");
}

// Texts from outside: a reply of many lines, one endless word, and markup
// that must stay text. Neither kind of box grows past the screen.
std::string HugeText() {
    // Left to guess the format, Qt would take the leading tags for rich text, hide them and try to
    // load the image. The 5000 letters offer no place to wrap, and the 3000 lines are far taller
    // than a screen.
    std::string text = "<img src=\"/dev/zero\"><b>not bold</b>\n" + std::string(5000, 'w') + "\n";
    for (int i = 0; i < 3000; ++i) {
        text += "line " + std::to_string(i) + " of a reply that goes on and on\n";
    }
    return text;
}

TEST_F(ConfirmDialogTest, HugeMessagesStayPlainTextWithinTheScreen) {
    QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    ConfirmSetup s;
    s.message = HugeText();
    s.enlargeSteps = 15;
    CConfirmDialog confirm(s);
    WarningChoiceSetup w;
    w.message = HugeText();
    CWarningChoiceDialog warning(w);
    for (QDialog* box : {static_cast<QDialog*>(&confirm), static_cast<QDialog*>(&warning)}) {
        box->show();
        // Lets the pending show and layout events run, so that the size measured is the final one.
        QCoreApplication::processEvents();
        EXPECT_LE(box->width(), screen.width());
        EXPECT_LE(box->height(), screen.height());
        // Guards against a pass in which no label held the message and the checks below never ran.
        bool found = false;
        for (QLabel* label : box->findChildren<QLabel*>()) {
            if (label->text().startsWith("<img")) {
                found = true;
                EXPECT_EQ(label->textFormat(), Qt::PlainText);
                EXPECT_EQ(label->text().size(), static_cast<qsizetype>(HugeText().size()))
                    << "the whole message, scrolled";
            }
        }
        EXPECT_TRUE(found);
        box->hide();
    }

    QtUiBridge bridge;
    UiPrompt p;
    p.caption = "ERROR!";
    p.text = HugeText();
    p.iconKind = 16;
    QSize shown;
    QString text;
    // ask() is called on the UI thread here and blocks in a modal box, so the timer has to find
    // that box, measure it and close it.
    QTimer::singleShot(100, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shown = box->size();
        text = box->text();
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        box->done(0);
    });
    bridge.ask(p);
    // The size stays invalid unless the timer reached the box, so this proves that the limits
    // below were really tested.
    EXPECT_GT(shown.height(), 0);
    EXPECT_LE(shown.width(), screen.width());
    EXPECT_LE(shown.height(), screen.height());
    EXPECT_TRUE(text.startsWith("<img src")) << text.left(40).toStdString();
    // Unlike the two dialogs, which keep the whole message, the bridge's box cuts it and marks the
    // cut.
    EXPECT_TRUE(text.endsWith("[...]"));
}

// A worker's confirmation box runs on the UI thread, counts down and gives
// the worker its answer; at shutdown a waiting worker gets the cancel answer.
TEST_F(ConfirmDialogTest, WorkerConfirmationThroughTheBridge) {
    QtUiBridge bridge;
    UiPrompt prompt;
    // Differs from the 1 that the countdown gives, so the two ways of ending the wait can be told
    // apart.
    prompt.cancelAnswer = 2;
    ConfirmSetup c;
    c.valueName = "DONT_SHOW_auto_response_ask_if_cancel";
    c.buttonSet = kButtonsYesNo;
    c.countdownSeconds = 2;
    prompt.confirm = c;
    std::atomic<int> answer{0};
    std::thread worker([&] { answer = bridge.ask(prompt); });
    QElapsedTimer clock;
    clock.start();
    // The box lives on this thread, so events must be pumped while the worker is blocked in ask().
    // An answer of 0 means none yet.
    while (answer == 0 && clock.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    worker.join();
    EXPECT_EQ(answer, 1) << "the countdown pressed Yes";

    std::atomic<int> late{0};
    // Both threads use prompt by reference, so it may change only after the first worker is
    // joined. With no countdown and no events pumped, nothing but the shutdown can answer; the
    // pause gives the thread time to start waiting.
    prompt.confirm->countdownSeconds = 0;
    std::thread waiting([&] { late = bridge.ask(prompt); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    bridge.BeginShutdown();
    waiting.join();
    EXPECT_EQ(late, 2);
    // Runs what is still queued for this thread while the bridge exists.
    QCoreApplication::processEvents();
}

} // namespace

// Widgets need a living QApplication, so it is created here and outlasts the whole test run.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
