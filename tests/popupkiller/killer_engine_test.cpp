/*
 * Drives the killer engine one pass at a time against fake windows, sound, waiter and question
 * box, with its settings in a temporary store. A test writes settings, opens windows, calls Pass
 * and then checks which windows were asked to close, the stored count and the questions put.
 * Settings must be written before the first Engine() call or be followed by a reload, because the
 * engine keeps what it has read. The last tests run the engine on a real thread and check that a
 * stop ends it in time.
 */
#include "common/app_state.h"
#include "common/bounded_thread.h"
#include "common/settings_key.h"
#include "platform/fake/fake_foreign_windows.h"
#include "platform/fake/fake_sound.h"
#include "popupkiller/kill_list.h"
#include "popupkiller/killer_engine.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>

namespace mornbell::popupkiller {
namespace {

using platform::ForeignWindow;
using platform::WindowType;

// Counts the 800 ms steps instead of sleeping them.
class FakeWaiter : public StepWaiter {
public:
    bool Step() override {
        ++steps;
        return g_stopThreads == 0;
    }
    int steps = 0;
};

// Answers each box with the next answer of a list (then 1) and keeps them.
class ScriptedBridge : public UiBridge {
public:
    void post(std::function<void()> fn) override { fn(); }
    int ask(const UiPrompt& p) override {
        asked.push_back(p);
        if (answers.empty()) {
            return 1;
        }
        int a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    std::vector<int> answers;
    std::vector<UiPrompt> asked;
};

void Set(const std::string& name, const std::string& value) {
    CSettingsKey key;
    ASSERT_TRUE(key.OpenOrCreate(Hive::CurrentUser, kWindowsToKillKey));
    ASSERT_TRUE(key.WriteString(name, value));
}

// The count is kept as text in the settings key. std::stol throws on an empty string, so no value
// yet is taken as 0.
long Killed() {
    std::string v;
    CSettingsKey::ReadStringOnce(kKilledValue, v, kWindowsToKillKey);
    return v.empty() ? 0 : std::stol(v);
}

// With _ENABLE_IE on, such a window passes the engine's filters, and a test changes just the field
// it is about. Open returns the id, which a test sets itself only to have it used twice.
ForeignWindow Browser(const std::string& title, int w = 400, int h = 300) {
    ForeignWindow f;
    f.instance = "chromium";
    f.windowClass = "Chromium";
    f.title = title;
    f.width = w;
    f.height = h;
    f.type = WindowType::Normal;
    f.deleteProtocol = true;
    return f;
}

class EngineTest : public ::testing::Test {
protected:
    // The stop and pause flags are globals that outlive a test, so they are reset here. Members
    // are built before this body runs, so Set already writes to the temporary store.
    EngineTest() {
        g_stopThreads = 0;
        g_pauseBackground = 0;
        Set("_ENABLE_IE", "1");
    }
    ~EngineTest() override { g_stopThreads = 0; }

    // Built at the first call, so that a test can fill the store before the engine starts. The
    // interval of 4 seconds makes 5 steps of 800 ms in each working pass.
    KillerEngine& Engine() {
        if (!engine_) {
            engine_ = std::make_unique<KillerEngine>(
                KillerEngine::Parts{windows_, waiter_, bridge_, sound_, [this] { ++closedCalls_; },
                                    [] { return std::time_t{1000}; }});
            engine_->Start(4, true);
        }
        return *engine_;
    }
    bool Open(uint32_t id) {
        for (uint32_t c : windows_.CloseRequests()) {
            if (c == id) {
                return false;
            }
        }
        return windows_.Exists(id);
    }

    test::TempSettingsStore store_;
    platform::FakeForeignWindows windows_;
    FakeWaiter waiter_;
    ScriptedBridge bridge_;
    platform::FakeSound sound_;
    int closedCalls_ = 0;
    // Declared last and so destroyed first, while the fakes it refers to still exist.
    std::unique_ptr<KillerEngine> engine_;
};

TEST_F(EngineTest, SubstringAndExactEntries) {
    Set("000", "casino");
    Set("001", "#@#!#Casino");
    uint32_t bonus = windows_.Open(Browser("Best casino bonus - Chromium"));
    uint32_t exact = windows_.Open(Browser("Casino - Chromium"));
    uint32_t more = windows_.Open(Browser("Casino games"));
    uint32_t other = windows_.Open(Browser("News"));
    ASSERT_TRUE(Engine().Pass());
    EXPECT_FALSE(windows_.Exists(bonus));
    EXPECT_FALSE(windows_.Exists(exact));
    EXPECT_TRUE(windows_.Exists(more));
    EXPECT_TRUE(windows_.Exists(other));
    EXPECT_EQ(Killed(), 2);
    EXPECT_EQ(closedCalls_, 2);
    auto recent = Engine().RecentClosed();
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(recent[0].title, "Casino");
    EXPECT_EQ(recent[0].entry, "#@#!#Casino");
    EXPECT_EQ(recent[1].entry, "casino");
}

TEST_F(EngineTest, OnlyBrowserWindowsOfEnabledFamiliesClose) {
    Set("000", "casino");
    ForeignWindow dialog = Browser("casino");
    dialog.type = WindowType::Dialog;
    ForeignWindow dock = Browser("casino");
    dock.type = WindowType::Dock;
    ForeignWindow own = Browser("casino");
    own.own = true;
    ForeignWindow firefox = Browser("casino");
    firefox.instance = "Navigator";
    firefox.windowClass = "firefox-esr";
    ForeignWindow untyped = Browser("casino");
    untyped.type = WindowType::None;
    ForeignWindow noProtocol = Browser("casino");
    noProtocol.deleteProtocol = false;
    uint32_t ids[] = {windows_.Open(dialog),  windows_.Open(dock),    windows_.Open(own),
                      windows_.Open(firefox), windows_.Open(untyped), windows_.Open(noProtocol)};
    ASSERT_TRUE(Engine().Pass());
    // Only ids[4], the window without a type, is asked to close, since no type is treated like a
    // normal one. The firefox window waits until its own family is switched on, and the window
    // without the delete protocol gets no request.
    EXPECT_EQ(windows_.CloseRequests(), std::vector<uint32_t>{ids[4]});
    Set("_ENABLE_Netscape", "1");
    Engine().ReloadClasses();
    ASSERT_TRUE(Engine().Pass());
    EXPECT_FALSE(windows_.Exists(ids[3]));
    EXPECT_EQ(Killed(), 2);
}

TEST_F(EngineTest, TitleOfOnlyTheSuffixIsSkipped) {
    // The title trims to nothing, which an exact entry with no text would match, yet the engine
    // leaves such a window alone. The second entry shows that the suffix cut off is not searched
    // either.
    Set("000", "#@#!#");
    Set("001", "Microsoft");
    uint32_t id = windows_.Open(Browser(" - Microsoft Internet Explorer"));
    ASSERT_TRUE(Engine().Pass());
    EXPECT_TRUE(windows_.Exists(id));
}

struct BigCase {
    const char* rule;
    int width;
    int height;
    bool closed;
};

TEST_F(EngineTest, BigWindowAndOrRule) {
    // With rule 0 a window is spared only when both sides are over the limits, with rule 1 when
    // either is. At 1024x500 the width is over 800 but the height is not over 600, so rule 0
    // closes it and rule 1 spares it. Equal is not over, so 800x600 is closed.
    const BigCase cases[] = {
        {"0", 1024, 500, true},  {"0", 1024, 700, false}, {"1", 1024, 500, false},
        {"1", 1024, 700, false}, {"1", 700, 500, true},   {"0", 800, 600, true},
    };
    Set("000", "casino");
    Set("Dont_kill_big_window_enable", "1");
    Set("Dont_kill_big_window_x", "800");
    Set("Dont_kill_big_window_y", "600");
    for (const BigCase& c : cases) {
        Set("Dont_kill_big_window_or", c.rule);
        // The rule changes between cases, and the engine goes on with the values it read until it
        // is told to reload.
        Engine().ReloadList();
        uint32_t id = windows_.Open(Browser("casino", c.width, c.height));
        ASSERT_TRUE(Engine().Pass());
        EXPECT_EQ(!windows_.Exists(id), c.closed) << c.rule << " " << c.width << "x" << c.height;
        windows_.Remove(id);
    }
}

TEST_F(EngineTest, HeldKeySparesThatPassesWindowsWhileTheyExist) {
    Set("000", "casino");
    Set("TEMP_disable_key_enabled", "1");
    Set("TEMP_disable_key", "2");
    uint32_t a = windows_.Open(Browser("casino one"));
    uint32_t b = windows_.Open(Browser("casino two"));
    windows_.Hold(true, platform::HoldKey::Ctrl);
    ASSERT_TRUE(Engine().Pass());
    EXPECT_EQ(windows_.CloseRequests().size(), 2u) << "Ctrl is not the chosen key";

    a = windows_.Open(Browser("casino one"));
    b = windows_.Open(Browser("casino two"));
    // Key 2 is Shift. Both windows are spared in the pass with it held and stay spared after it is
    // let go, and only the window opened later is closed. One tone sounds for that pass, not one
    // for each window.
    windows_.Hold(true, platform::HoldKey::Shift);
    ASSERT_TRUE(Engine().Pass());
    windows_.Hold(false);
    uint32_t c = windows_.Open(Browser("casino three"));
    ASSERT_TRUE(Engine().Pass());
    ASSERT_TRUE(Engine().Pass());
    EXPECT_TRUE(windows_.Exists(a));
    EXPECT_TRUE(windows_.Exists(b));
    EXPECT_FALSE(windows_.Exists(c));
    EXPECT_EQ(sound_.Played(), std::vector<std::string>{"tone 700 90"});
}

TEST_F(EngineTest, KillAllSparesOpenWindowsClosesNewOnesAndAsksWhenNoneIsLeft) {
    uint32_t before = windows_.Open(Browser("News"));
    ASSERT_TRUE(Engine().Pass());
    // This only requests the mode. The next pass makes it active and spares the browser windows
    // open at that moment.
    Engine().SetKillAll(true);
    EXPECT_EQ(Engine().Mode(), KillAllMode::Requested);
    ASSERT_TRUE(Engine().Pass());
    EXPECT_EQ(Engine().Mode(), KillAllMode::Active);
    uint32_t later = windows_.Open(Browser("Anything at all"));
    ForeignWindow dialog = Browser("A dialog");
    dialog.type = WindowType::Dialog;
    uint32_t dialogId = windows_.Open(dialog);
    ASSERT_TRUE(Engine().Pass());
    EXPECT_TRUE(windows_.Exists(before));
    EXPECT_FALSE(windows_.Exists(later));
    EXPECT_TRUE(windows_.Exists(dialogId));
    EXPECT_TRUE(bridge_.asked.empty());

    // With "News" gone only the dialog is left, which does not count as a browser window, so the
    // engine asks. Answer 1 keeps the mode on, and answer 2 further down ends it.
    windows_.Remove(before);
    bridge_.answers = {1};
    ASSERT_TRUE(Engine().Pass());
    ASSERT_EQ(bridge_.asked.size(), 1u);
    ASSERT_TRUE(bridge_.asked[0].confirm);
    EXPECT_EQ(bridge_.asked[0].confirm->valueName,
              "DONT_SHOW_killer_all_window_mode_nobrowsers_warrning");
    EXPECT_EQ(bridge_.asked[0].confirm->countdownSeconds, 60);
    EXPECT_EQ(Engine().Mode(), KillAllMode::Active);
    ASSERT_TRUE(Engine().Pass());
    EXPECT_EQ(bridge_.asked.size(), 1u) << "asked once until a browser window comes back";

    // A new browser window arms the question again. It is put in the pass after the one that
    // closes this window.
    uint32_t again = windows_.Open(Browser("x"));
    ASSERT_TRUE(Engine().Pass());
    EXPECT_FALSE(windows_.Exists(again));
    bridge_.answers = {2};
    ASSERT_TRUE(Engine().Pass());
    EXPECT_EQ(bridge_.asked.size(), 2u);
    EXPECT_EQ(Engine().Mode(), KillAllMode::Off);
    EXPECT_EQ(Killed(), 2);
}

TEST_F(EngineTest, WindowMatchingTwoClassNamesIsClosedAndCountedOnce) {
    Set("000", "casino");
    Set("_ENABLE_user", "1");
    Set("_CLASS_user", "Chrom"); // matches as well as "Chromium"
    uint32_t id = windows_.Open(Browser("casino"));
    // The window stays open after a close request, so a second request for the second class name
    // in the same pass would show up in the list.
    windows_.Linger(id);
    ASSERT_TRUE(Engine().Pass());
    EXPECT_EQ(windows_.CloseRequests(), std::vector<uint32_t>{id});
    EXPECT_EQ(Killed(), 1);

    Engine().SetKillAll(true);
    ASSERT_TRUE(Engine().Pass());
    uint32_t next = windows_.Open(Browser("other"));
    windows_.Linger(next);
    ASSERT_TRUE(Engine().Pass());
    auto closes = windows_.CloseRequests();
    EXPECT_EQ(std::count(closes.begin(), closes.end(), next), 1);
    EXPECT_EQ(Killed(), 2);
}

TEST_F(EngineTest, WindowAskedAgainCountsOnce) {
    Set("000", "casino");
    uint32_t id = windows_.Open(Browser("casino"));
    windows_.Linger(id); // it asks about its tabs
    ASSERT_TRUE(Engine().Pass());
    ASSERT_TRUE(Engine().Pass());
    EXPECT_EQ(windows_.CloseRequests().size(), 2u);
    EXPECT_EQ(Killed(), 1);
    EXPECT_EQ(Engine().RecentClosed().size(), 1u);
}

TEST_F(EngineTest, IdOfAGoneProgramTakenByTheNextIsANewWindow) {
    Set("000", "casino");
    ForeignWindow first = Browser("casino");
    first.id = 0x200000;
    first.pid = 100;
    windows_.Open(first);
    windows_.Linger(first.id);
    ASSERT_TRUE(Engine().Pass());
    // It closes, and the next program gets the same id before a pass saw
    // the id gone.
    windows_.Remove(first.id);
    ForeignWindow next = first;
    next.pid = 101;
    windows_.Open(next);
    // The id is the same in both passes and only the pid went from 100 to 101. An engine that
    // remembered windows by id alone would leave the count at 1.
    ASSERT_TRUE(Engine().Pass());
    EXPECT_EQ(windows_.CloseRequests().size(), 2u);
    EXPECT_EQ(Killed(), 2);
}

TEST_F(EngineTest, SparedWindowsIdTakenByTheNextProgramSparesNothing) {
    Set("000", "casino");
    Set("TEMP_disable_key_enabled", "1");
    Set("TEMP_disable_key", "0");
    ForeignWindow first = Browser("casino");
    first.id = 0x400000;
    first.pid = 200;
    windows_.Open(first);
    windows_.Hold(true, platform::HoldKey::Alt);
    ASSERT_TRUE(Engine().Pass());
    windows_.Hold(false);
    ASSERT_TRUE(Engine().Pass());
    EXPECT_TRUE(windows_.Exists(first.id)) << "spared";
    windows_.Remove(first.id);
    ForeignWindow next = first;
    next.pid = 201;
    windows_.Open(next);
    // The id was spared for pid 200. With pid 201 it belongs to another window, so the list
    // applies to it again.
    ASSERT_TRUE(Engine().Pass());
    EXPECT_FALSE(windows_.Exists(next.id));
}

TEST_F(EngineTest, RetitledWindowIsMatchedAtTheNextPass) {
    Set("000", "casino");
    uint32_t id = windows_.Open(Browser("Loading..."));
    ASSERT_TRUE(Engine().Pass());
    EXPECT_TRUE(windows_.Exists(id));
    windows_.Retitle(id, "Best casino");
    ASSERT_TRUE(Engine().Pass());
    EXPECT_FALSE(windows_.Exists(id));
}

TEST_F(EngineTest, ListIsReadOnlyWhenFlagged) {
    Set("000", "casino");
    ASSERT_TRUE(Engine().Pass());
    // Writing to the store does not reach the engine by itself. After the first pass it works from
    // its own copy of the list until ReloadList is called.
    Set("001", "poker");
    uint32_t id = windows_.Open(Browser("poker"));
    ASSERT_TRUE(Engine().Pass());
    EXPECT_TRUE(windows_.Exists(id));
    Engine().ReloadList();
    ASSERT_TRUE(Engine().Pass());
    EXPECT_FALSE(windows_.Exists(id));
}

struct WaitCase {
    const char* howOften;
    int steps;
};

TEST_F(EngineTest, IntervalInEightHundredMillisecondSteps) {
    // The milliseconds are divided by 800 and rounded down: 10 seconds give 10000 / 800 = 12.5, so
    // 12 steps, and 1 second gives 1. 0 stands for the default of 4 seconds, and the huge value is
    // capped at an hour, 3600000 / 800 = 4500.
    const WaitCase cases[] = {{"0", 5}, {"4", 5}, {"10", 12}, {"1", 1}, {"99999999", 4500}};
    for (const WaitCase& c : cases) {
        Engine().SetInterval(std::stol(c.howOften));
        waiter_.steps = 0;
        ASSERT_TRUE(Engine().Pass());
        EXPECT_EQ(waiter_.steps, c.steps) << c.howOften;
    }
    EXPECT_EQ(windows_.Rests(), 1) << "only the hour's wait lets the window list go";
}

TEST_F(EngineTest, DisabledPausedOrWithoutBrowsersIdlesTwelveSteps) {
    Engine().SetEnabled(false);
    ASSERT_TRUE(Engine().Pass());
    // An idle pass waits 12 steps, 9.6 seconds, instead of the 5 of the set interval, and does not
    // list the windows.
    EXPECT_EQ(waiter_.steps, 12);
    EXPECT_EQ(windows_.Lists(), 0);
    EXPECT_EQ(windows_.Rests(), 1) << "nothing is kept while the engine idles";
    Engine().SetEnabled(true);
    g_pauseBackground = 1;
    ASSERT_TRUE(Engine().Pass());
    g_pauseBackground = 0;
    EXPECT_EQ(windows_.Lists(), 0);
    Set("_ENABLE_IE", "0");
    Engine().ReloadClasses();
    waiter_.steps = 0;
    ASSERT_TRUE(Engine().Pass());
    EXPECT_EQ(waiter_.steps, 12);
    EXPECT_EQ(windows_.Lists(), 0);
}

TEST_F(EngineTest, LostDisplayEndsThePasses) {
    Engine();
    windows_.Lose();
    EXPECT_FALSE(Engine().Pass());
    Engine().Run(); // returns at once
}

TEST_F(EngineTest, StoreFailureOnReloadEndsTheEngineWithTheBox) {
    ASSERT_TRUE(Engine().Pass());
    // No directory can be made under /proc, so the store cannot be opened from here on. The engine
    // notices only when the reload makes it read again.
    SetSettingsStorePath(Hive::CurrentUser, "/proc/no-such-dir/settings.sqlite3");
    Engine().ReloadList();
    EXPECT_FALSE(Engine().Pass());
    ASSERT_EQ(bridge_.asked.size(), 1u);
    EXPECT_EQ(bridge_.asked[0].caption, "ERROR");
}

// The bridge's wait for an answer ends when shutdown begins, as the
// program's own bridge does.
class BlockingBridge : public UiBridge {
public:
    void post(std::function<void()> fn) override { fn(); }
    int ask(const UiPrompt& p) override {
        // mutex_ guards both flags and both sides wait on changed_. The waits test the flags, so
        // it does not matter whether the question or the test's wait for it comes first.
        std::unique_lock lock(mutex_);
        asking_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return shutdown_; });
        return p.cancelAnswer;
    }
    void WaitAsking() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return asking_; });
    }
    void BeginShutdown() {
        std::lock_guard lock(mutex_);
        shutdown_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool asking_ = false;
    bool shutdown_ = false;
};

TEST_F(EngineTest, ThreadEndsInTimeWithItsQuestionOpenAndKeepsTheMode) {
    BlockingBridge blocking;
    ThreadStepWaiter waiter;
    auto engine = std::make_shared<KillerEngine>(
        KillerEngine::Parts{windows_, waiter, blocking, sound_, nullptr});
    engine->Start(1, true);
    // No browser window is open, so the first pass in this mode puts its question at once and the
    // thread blocks in ask.
    engine->SetKillAll(true);
    BoundedThread thread([engine] { engine->Run(); });
    blocking.WaitAsking();
    auto start = std::chrono::steady_clock::now();
    // The question is released first, then the flag is set and the waiter woken. The flag must be
    // up before Wake, or the woken thread could still find it 0 and wait on. The cancel answer
    // returned by the bridge must not switch the mode off.
    blocking.BeginShutdown();
    g_stopThreads = 1;
    waiter.Wake();
    EXPECT_TRUE(thread.WaitFor(5000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5000));
    EXPECT_EQ(engine->Mode(), KillAllMode::Active);
}

TEST_F(EngineTest, WaitEndsAtOnceOnStop) {
    ThreadStepWaiter waiter;
    auto engine = std::make_shared<KillerEngine>(
        KillerEngine::Parts{windows_, waiter, bridge_, sound_, nullptr});
    engine->Start(3600, true);
    BoundedThread thread([engine] { engine->Run(); });
    // Gives the thread time to reach its wait of an hour. About 700 ms of the 800 ms step are then
    // left, so the 500 ms limit below holds only if Wake cuts the step short.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto start = std::chrono::steady_clock::now();
    g_stopThreads = 1;
    waiter.Wake();
    EXPECT_TRUE(thread.WaitFor(5000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

} // namespace
} // namespace mornbell::popupkiller
