/*
 * Tests the Chores task files, the overdue announcer and the page that edits the tasks. Files
 * written by SaveNewTask and SaveTask are read back by the program's own loader and by a separate
 * Python script, so a mistake shared by writer and loader still shows. The page test works through
 * the real dialogs: it arms WhenShown first, then calls the page method that blocks in the dialog,
 * and afterwards checks the files in the folder. The page and the file functions share no state
 * here but that folder.
 */
#include "common/language_table.h"
#include "common/own_lines.h"
#include "plugins/chores/chores_tasks.h"
#include "plugins/chores/ui/chores_page.h"
#include "plugins/ui/plugin_collection.h"
#include "reminders/task.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

using namespace mornbell;
using namespace mornbell::chores;

namespace {

// What the independent Python reader makes of a task file.
std::string PythonRead(const std::string& path) {
    // The path goes to the shell in single quotes, so it must not contain one itself; the
    // temporary folders used here are passed this way.
    std::string command = "/usr/bin/python3 " + std::string(std::getenv("MORNBELL_SOURCE_DIR")) +
                          "/tests/fixtures/chores_task.py read '" + path + "'";
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), p)) > 0) {
        out.append(buffer, n);
    }
    // pclose returns the script's exit status, so a reader that rejects the file fails the test
    // even if it printed something.
    EXPECT_EQ(pclose(p), 0);
    return out;
}

// A due time of 0 stands for no date and also clears m_bHasDueDate, so the flag and the time agree
// in the tasks built here.
CTask Task(const std::string& title, uint32_t due, int priority = 0, int done = 0) {
    CTask t;
    t.m_strTaskTitle = title;
    t.m_bHasDueDate = due != 0 ? 1 : 0;
    t.m_tDue = due;
    t.m_nTaskPriority = priority;
    t.m_bTaskDone = done;
    return t;
}

TEST(ChoresTasks, WrittenAsTheReaderReadsThemAndSorted) {
    test::TempFolder dir;
    std::string folder = dir / "Chores_plugin_";
    std::string memo(300, 'm'); // a text with the longer length prefix
    CTask a = Task("Zähne", 1700000000, 2);
    a.m_strTaskMemo = memo;
    std::string error;
    // The folder does not exist yet; the first save has to create it. File names are numbered in
    // the order of saving, from 000001 on.
    std::string pa = SaveNewTask(folder, a, &error);
    ASSERT_FALSE(pa.empty()) << error;
    std::string pb = SaveNewTask(folder, Task("undated", 0, 9), &error);
    std::string pc = SaveNewTask(folder, Task("done", 1600000000, 0, 1), &error);
    std::string pd = SaveNewTask(folder, Task("earlier", 1690000000, 0), &error);
    EXPECT_EQ(std::filesystem::path(pa).filename(), "000001.task");
    EXPECT_EQ(std::filesystem::path(pd).filename(), "000004.task");

    CTask back;
    ASSERT_TRUE(reminders::LoadTask(pa, back));
    EXPECT_EQ(back, a);
    // Python prints the umlaut as an escape, which shows that the title was stored in an encoding
    // the script decodes correctly. A "rest" of 0 means that no bytes follow the last field.
    EXPECT_EQ(PythonRead(pa), "{\"unused\": 0, \"done\": 0, \"has_due\": 1, \"priority\": 2, "
                              "\"memo\": \"" +
                                  memo +
                                  "\", \"title\": \"Z\\u00e4hne\", \"due\": "
                                  "1700000000, \"rest\": 0}\n");

    // Open tasks with a date come first, the earlier date ahead: 1690000000 before 1700000000. The
    // undated task follows in spite of its priority of 9, and the finished one is last although
    // its date is the earliest of them all.
    std::vector<TaskFile> tasks = LoadTasks(folder);
    ASSERT_EQ(tasks.size(), 4u);
    EXPECT_EQ(tasks[0].task.m_strTaskTitle, "earlier");
    EXPECT_EQ(tasks[1].task.m_strTaskTitle, "Zähne");
    EXPECT_EQ(tasks[2].task.m_strTaskTitle, "undated");
    EXPECT_EQ(tasks[3].task.m_strTaskTitle, "done");

    // A replaced record leaves no temporary file behind.
    a.m_bTaskDone = 1;
    ASSERT_TRUE(SaveTask(pa, a, &error));
    ASSERT_TRUE(reminders::LoadTask(pa, back));
    EXPECT_EQ(back.m_bTaskDone, 1);
    // Still four entries after the task was saved again under its old path, so the save replaced
    // that file and added none.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 4);
    EXPECT_TRUE(DeleteTask(pd));
    EXPECT_EQ(LoadTasks(folder).size(), 3u);
}

TEST(ChoresTasks, EachOverdueTaskIsAnnouncedOncePerRun) {
    std::vector<TaskFile> tasks = {{"/a.task", Task("a", 100)},
                                   {"/b.task", Task("b", 300)},
                                   {"/c.task", Task("c", 50, 0, 1)},
                                   {"/d.task", Task("d", 0)}};
    OverdueAnnouncer announcer;
    // At time 200 only "a", due at 100, qualifies: "b" is due at 300, "c" is done and "d" has no
    // date.
    std::vector<TaskFile> first = announcer.Take(tasks, 200);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].path, "/a.task");
    // "a" is still overdue at 250 but was already handed out. The announcer remembers this between
    // calls, so one object has to live for the whole run.
    EXPECT_TRUE(announcer.Take(tasks, 250).empty());
    std::vector<TaskFile> later = announcer.Take(tasks, 400);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].path, "/b.task");
    // Moved to a new date: named again when that is over too.
    tasks[0].task.m_tDue = 350;
    // "a" is now due at 350, which is past at 400, so the new date counts as a new announcement.
    // At 1000 both dated open tasks have been named with their present dates and nothing is left.
    EXPECT_EQ(announcer.Take(tasks, 400).size(), 1u);
    EXPECT_TRUE(announcer.Take(tasks, 1000).empty());
}

// Closes the next modal dialog after `edit` changed it.
template <typename Dialog, typename F> void WhenShown(F edit) {
    QTimer::singleShot(0, [edit] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<Dialog*>(w); d != nullptr && d->isVisible()) {
                edit(d);
                return;
            }
        }
    });
}

TEST(ChoresPage, AddEditDoneAndDeleteThroughTheTab) {
    std::string english = std::string(std::getenv("MORNBELL_SOURCE_DIR")) + "/data/English.lan";
    LanguageLine(0, 1, english.c_str());
    test::TempFolder dir;
    std::string folder = dir / "Plugins/Chores_plugin_";
    std::filesystem::create_directory(dir / "Plugins");
    const MornbellHost& host = plugins::CPluginCollection::HostApi();
    // Declared after the temporary folder and so destroyed before it. The pages created below are
    // its children and are deleted with it, which is why nothing deletes them here.
    QWidget hostPage;
    hostPage.resize(500, 300);
    hostPage.show();
    auto* page = new ChoresPage(&host, folder, &hostPage);
    EXPECT_EQ(page->geometry(), hostPage.rect());
    // The page has no layout to follow, so it must notice the new size of its host by itself.
    hostPage.resize(600, 400);
    EXPECT_EQ(page->size(), QSize(600, 400)) << "it covers the host page";

    QDateTime due(QDate(2030, 5, 6), QTime(7, 30));
    WhenShown<TaskDialog>([due](TaskDialog* d) {
        d->title->setText("Water the plants");
        d->memo->setPlainText("the big ones");
        d->priority->setValue(3);
        d->hasDue->setChecked(true);
        d->due->setDateTime(due);
        d->accept();
    });
    page->AddTask();
    ASSERT_EQ(page->List()->topLevelItemCount(), 1);
    std::vector<TaskFile> tasks = LoadTasks(folder);
    ASSERT_EQ(tasks.size(), 1u);
    CTask read;
    ASSERT_TRUE(reminders::LoadTask(tasks[0].path, read));
    EXPECT_EQ(read.m_strTaskTitle, "Water the plants");
    EXPECT_EQ(read.m_strTaskMemo, "the big ones");
    EXPECT_EQ(read.m_nTaskPriority, 3);
    EXPECT_EQ(read.m_bHasDueDate, 1);
    // The dialog's local date and time must be stored as seconds since 1970, the same conversion
    // Qt makes here.
    EXPECT_EQ(read.m_tDue, static_cast<uint32_t>(due.toSecsSinceEpoch()));
    EXPECT_NE(PythonRead(tasks[0].path).find("\"title\": \"Water the plants\""), std::string::npos);

    // A title is needed: the dialog stays until one is given.
    WhenShown<TaskDialog>([](TaskDialog* d) {
        d->title->setText("  ");
        // Armed before accept(), because accept() opens the message box and blocks until its
        // button is pressed.
        WhenShown<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); });
        d->accept();
        EXPECT_TRUE(d->isVisible());
        // Closes the dialog that the refused accept() left open, so that AddTask can return. No
        // file may have been written.
        d->reject();
    });
    page->AddTask();
    EXPECT_EQ(LoadTasks(folder).size(), 1u);

    // ToggleDone, EditTask and DeleteSelected work on the current item, so the test selects one
    // ahead of each of them.
    page->List()->setCurrentItem(page->List()->topLevelItem(0));
    page->ToggleDone();
    ASSERT_TRUE(reminders::LoadTask(tasks[0].path, read));
    EXPECT_EQ(read.m_bTaskDone, 1);
    EXPECT_EQ(page->List()->topLevelItem(0)->text(3), QString::fromStdString(Lang(726)));

    page->List()->setCurrentItem(page->List()->topLevelItem(0));
    WhenShown<TaskDialog>([](TaskDialog* d) {
        // Unticking the box must also reset the stored time to 0, not just the flag, as checked
        // below. The title was not touched in the dialog and has to survive the edit.
        d->hasDue->setChecked(false);
        d->priority->setValue(7);
        d->accept();
    });
    page->EditTask();
    ASSERT_TRUE(reminders::LoadTask(tasks[0].path, read));
    EXPECT_EQ(read.m_bHasDueDate, 0);
    EXPECT_EQ(read.m_tDue, 0u);
    EXPECT_EQ(read.m_nTaskPriority, 7);
    EXPECT_EQ(read.m_strTaskTitle, "Water the plants");

    // A new page over the same folder (the next start) shows the task.
    auto* again = new ChoresPage(&host, folder, &hostPage);
    EXPECT_EQ(again->List()->topLevelItemCount(), 1);

    page->List()->setCurrentItem(page->List()->topLevelItem(0));
    // DeleteSelected asks first; the file and the row go only after Yes, so this answer has to be
    // armed before the call.
    WhenShown<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
    page->DeleteSelected();
    EXPECT_TRUE(LoadTasks(folder).empty());
    EXPECT_EQ(page->List()->topLevelItemCount(), 0);
    LanguageLine(0, 2, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
