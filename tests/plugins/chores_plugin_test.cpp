// The built Chores library as the program loads it: its tab title, its
// icon, and the overdue check that honours pause and speaks once per run.
#include "common/app_state.h"
#include "common/language_table.h"
#include "notify/balloon_queue.h"
#include "plugins/chores/chores_tasks.h"
#include "plugins/plugin_folder.h"
#include "plugins/ui/plugin_collection.h"
#include "plugins/ui/plugin_pp.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

using namespace mornbell;
using namespace mornbell::plugins;

namespace {

size_t Balloons() {
    return notify::ProcessBalloonQueue().Size();
}

TEST(ChoresPlugin, OverdueTaskOneBalloonAndPauseHonoured) {
    std::string english = std::string(std::getenv("MORNBELL_SOURCE_DIR")) + "/data/English.lan";
    LanguageLine(0, 1, english.c_str());
    test::TempSettingsStore store;
    test::TempFolder dir;
    namespace fs = std::filesystem;
    std::string bin = std::string(std::getenv("MORNBELL_BINARY_DIR")) + "/bin/Plugins";
    // The library sits directly in Plugins, and a folder named after it holds both its icon and
    // its task files.
    fs::create_directories(dir / "Plugins/Chores_plugin_");
    fs::copy_file(bin + "/Chores.so", dir / "Plugins/Chores.so");
    fs::copy_file(bin + "/Chores_plugin_/chores.svg", dir / "Plugins/Chores_plugin_/chores.svg");
    chores::CTask task;
    task.m_strTaskTitle = "Pay the rent";
    task.m_bHasDueDate = 1;
    // Due a minute ago, so the task is already overdue when the plug-in starts.
    task.m_tDue = static_cast<uint32_t>(std::time(nullptr) - 60);
    ASSERT_FALSE(chores::SaveNewTask(dir / "Plugins/Chores_plugin_", task, nullptr).empty());
    ASSERT_TRUE(SetPluginEnabled("Chores.so", true));
    // A predicate that accepts everything empties the process-wide queue, so the counts below
    // start from zero.
    notify::ProcessBalloonQueue().Withdraw([](const notify::BalloonRequest&) { return true; });

    CPluginCollection::Options o;
    o.programFolder = dir.Path() + "/";
    o.pluginsFolder = dir.Path() + "/Plugins/";
    o.runningQt = RunningQtVersion();
    CPluginCollection plugins(o);
    plugins.LoadAll();
    ASSERT_EQ(plugins.Count(), 1);
    ASSERT_TRUE(plugins.Page(0)->Loaded()) << plugins.Page(0)->Library().reason;
    EXPECT_EQ(plugins.Caption(0).toStdString(), "Chores v1.0");
    EXPECT_FALSE(plugins.Icon(0).pixmap(16, 16).isNull());

    // Paused before the start: nothing is said.
    plugins.Pause(true);
    plugins.StartAll();
    // qWait keeps the event loop running, so timers and queued calls of the plug-in get their
    // chance to speak during the pause.
    QTest::qWait(1500);
    EXPECT_EQ(Balloons(), 0u);
    plugins.Pause(false);
    QElapsedTimer t;
    t.start();
    // Polls every 50 ms and gives up after ten seconds; the assertion below then reports the
    // missing balloon.
    while (Balloons() == 0 && t.elapsed() < 10000) {
        QTest::qWait(50);
    }
    ASSERT_EQ(Balloons(), 1u);
    notify::BalloonRequest shown;
    // Withdraw also serves to read the balloon: the predicate copies the request and returns true
    // to remove it. The queue holds exactly one at this point, so the copy is that one, and the
    // later count starts from zero again.
    notify::ProcessBalloonQueue().Withdraw([&shown](const notify::BalloonRequest& r) {
        shown = r;
        return true;
    });
    EXPECT_EQ(shown.title, "Chores");
    EXPECT_NE(shown.text.find("\"Pay the rent\""), std::string::npos) << shown.text;
    // Resumed again: the same task is not announced twice in this run.
    plugins.Pause(true);
    plugins.Pause(false);
    QTest::qWait(1500);
    EXPECT_EQ(Balloons(), 0u);

    // The stop flag is raised before the plug-in is told to exit and lowered afterwards, so it
    // does not stay set for code that runs later in this process.
    g_stopThreads = 1;
    plugins.ExitAll();
    g_stopThreads = 0;
    LanguageLine(0, 2, nullptr);
}

} // namespace

// Widgets and pixmaps need a living QApplication, so this test brings its own main that creates
// one before any test runs.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
