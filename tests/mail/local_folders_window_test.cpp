/*
 * Drives the local folders window as a user would, with real widgets and real files in temporary
 * folders. Messages are stored on disk first, then the window is built and its lists, buttons and
 * actions are called from the test. Two hooks replace what would need a person or another program:
 * SetAskChoice answers the confirmation, and SetWebAddressOpener collects the mailto addresses.
 * After each action both the widgets and the folders on disk are checked. The file has its own
 * main, since the widgets need a QApplication.
 */
#include "common/language_table.h"
#include "mail/local_folders.h"
#include "mail/ui/local_folders_window.h"
#include "mail/ui/mail_reader_window.h"
#include "platform/open_web_address.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QListWidget>
#include <QThread>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <mutex>
#include <vector>

using namespace mornbell;
using namespace mornbell::mail;

namespace {

// The padding sets the body's length and, through its last digit, the hour: 3 gives 13:00 and 5000
// gives 10:00.
std::string Message(const std::string& subject, size_t padding) {
    return "From: a@example.org\r\nTo: b@example.org\r\nSubject: " + subject +
           "\r\nDate: Tue, 4 Jun 2024 1" + std::to_string(padding % 10) + ":00:00 +0000\r\n\r\n" +
           std::string(padding, 'x');
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string lan = test::SourceDir() + "/data/English.lan";
        LanguageLine(0, 1, lan.c_str());
    }
    test::TempSettingsStore store;
    test::TempFolder data;
    test::TempFolder preview;
};

TEST_F(WindowTest, ListsSortsAndDeletesIntoTheTrash) {
    StoreMessage(data.Path(), Message("big", 5000), false, "", "acc", kSpamFolder);
    StoreMessage(data.Path(), Message("small", 3), false, "", "acc", kSpamFolder);
    CreateUserFolder(data.Path(), "Friends");
    CLocalFoldersWindow w(data.Path(), preview.Path());
    // Three built-in folders and "Friends", which comes after them at index 3.
    ASSERT_EQ(w.Folders()->count(), 4);
    EXPECT_EQ(w.Folders()->item(1)->text(), "Deleted Items");
    EXPECT_EQ(w.Folders()->item(3)->text(), "Friends");
    w.SelectFolder(kSpamFolder);
    QTreeWidget* list = w.Messages();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->headerItem()->text(2), "From:");
    list->sortItems(4, Qt::AscendingOrder); // size, by length
    EXPECT_EQ(list->topLevelItem(0)->text(3), "small");
    list->sortItems(4, Qt::DescendingOrder);
    EXPECT_EQ(list->topLevelItem(0)->text(3), "big");
    // The headers take 94 bytes, so the size is 5094 / 1024 = 4.97.
    EXPECT_EQ(list->topLevelItem(0)->text(4).toStdString(), "4.97"); // length / 1024

    WarningChoiceSetup asked;
    // Stands in for the dialog: it keeps the setup it was asked with, ticks the box and returns 1
    // to confirm. asked is overwritten by each question, so it holds the latest one.
    w.SetAskChoice([&](const WarningChoiceSetup& s, bool& checked) {
        asked = s;
        checked = true;
        return 1;
    });
    // The descending sort is still in force, so row 0 is "big".
    list->topLevelItem(0)->setSelected(true);
    w.DeleteSelected();
    EXPECT_EQ(asked.valueName, "_Move_messages_to_trash_instead_delete");
    EXPECT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(ListFolder(data.Path(), kTrashFolder).size(), 1u);

    // In the trash the check box does not count: the file goes for good.
    w.SelectFolder(kTrashFolder);
    ASSERT_EQ(list->topLevelItemCount(), 1);
    list->topLevelItem(0)->setSelected(true);
    w.DeleteSelected();
    // Shows that the second delete did ask again, with the setup for the trash.
    EXPECT_TRUE(asked.doNotRemember);
    EXPECT_EQ(ListFolder(data.Path(), kTrashFolder).size(), 0u);
    EXPECT_EQ(ListFolder(data.Path(), kSpamFolder).size(), 1u);
}

TEST_F(WindowTest, FolderButtons) {
    CLocalFoldersWindow w(data.Path(), preview.Path());
    w.SetAskChoice([](const WarningChoiceSetup&, bool& checked) {
        checked = true;
        return 1;
    });
    w.AddFolder();
    EXPECT_EQ(w.CurrentFolder(), "USER_New folder");
    // Stored behind the window's back; the list shows the message only because renaming reads the
    // folder again.
    StoreMessage(data.Path(), Message("keep", 1), false, "", "", "USER_New folder");
    EXPECT_TRUE(w.RenameCurrentFolder("Projects"));
    EXPECT_EQ(w.CurrentFolder(), "USER_Projects");
    EXPECT_EQ(w.Messages()->topLevelItemCount(), 1);
    // The hook ticks the box, which here means that the folder's messages move to the trash before
    // it is deleted.
    w.DeleteCurrentFolder();
    EXPECT_EQ(w.Folders()->count(), 3);
    EXPECT_EQ(ListFolder(data.Path(), kTrashFolder).size(), 1u); // moved, not lost
}

TEST_F(WindowTest, SubjectsShowTheirReorderingCharacters) {
    // U+202E makes the text after it run right to left, so this subject would look like
    // "reportexe.pdf". The list has to show the character as a visible code.
    StoreMessage(data.Path(), Message("report\u202Efdp.exe", 1), false, "", "acc", kSpamFolder);
    CLocalFoldersWindow w(data.Path(), preview.Path());
    w.SelectFolder(kSpamFolder);
    ASSERT_EQ(w.Messages()->topLevelItemCount(), 1);
    EXPECT_EQ(w.Messages()->topLevelItem(0)->text(3).toStdString(), "report[U+202E]fdp.exe");
}

TEST_F(WindowTest, ReadReplyAndForwardTheStoredMessage) {
    StoreMessage(data.Path(),
                 "From: Ann <ann@example.org>\r\nTo: b@example.org\r\nSubject: Minutes\r\n"
                 "Date: Tue, 4 Jun 2024 10:00:00 +0000\r\n\r\nThe body.\r\n",
                 false, "", "acc", kSentFolder);
    std::mutex mutex;
    std::vector<std::string> handed;
    platform::SetWebAddressOpener([&](const std::string& url) {
        // The opener is called from other threads, so handed is touched only under the mutex.
        std::lock_guard lock(mutex);
        handed.push_back(url);
        return true;
    });
    CLocalFoldersWindow w(data.Path(), preview.Path());
    w.SelectFolder(kSentFolder);
    ASSERT_EQ(w.Messages()->topLevelItemCount(), 1);
    w.ReadCurrent(); // nothing current yet: nothing opens
    EXPECT_EQ(w.Reader(), nullptr);
    w.Messages()->setCurrentItem(w.Messages()->topLevelItem(0));

    w.ReadCurrent();
    ASSERT_NE(w.Reader(), nullptr);
    EXPECT_TRUE(w.Reader()->isVisible());
    w.ReplyToCurrent();
    w.ForwardCurrent();
    // Waits at most about 2 seconds, 200 rounds of 10 ms, and handles window events meanwhile. If
    // an address is missing by then, the size check below fails.
    for (int i = 0; i < 200; ++i) {
        QApplication::processEvents();
        std::lock_guard lock(mutex);
        if (handed.size() == 2) {
            break;
        }
        QThread::msleep(10);
    }
    // The hook refers to mutex and handed, which end with this test, so it is taken out before
    // they go.
    platform::SetWebAddressOpener(nullptr);
    std::lock_guard lock(mutex);
    ASSERT_EQ(handed.size(), 2u);
    // Each address opens on a thread of its own, so they may come in either
    // order.
    std::sort(handed.begin(), handed.end(), [](const std::string& a, const std::string& b) {
        // Puts the reply, which names a recipient, ahead of the forward, whose address starts with
        // "mailto:?" because it has none.
        return a.rfind("mailto:?", 0) != 0 && b.rfind("mailto:?", 0) == 0;
    });
    EXPECT_EQ(handed[0].rfind("mailto:ann@example.org?", 0), 0u) << handed[0];
    EXPECT_NE(handed[0].find("Minutes"), std::string::npos);
    EXPECT_EQ(handed[1].rfind("mailto:?", 0), 0u) << handed[1];
    EXPECT_NE(handed[1].find("body"), std::string::npos) << handed[1];
}

} // namespace

int main(int argc, char** argv) {
    // Must exist before the first widget is made and outlive the last, so it is created ahead of
    // the test run and stays until main returns.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
