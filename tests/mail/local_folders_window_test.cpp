#include "common/language_table.h"
#include "mail/local_folders.h"
#include "mail/ui/local_folders_window.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QListWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <filesystem>

using namespace mornbell;
using namespace mornbell::mail;

namespace {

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
};

TEST_F(WindowTest, ListsSortsAndDeletesIntoTheTrash) {
    StoreMessage(data.Path(), Message("big", 5000), false, "", "acc", kSpamFolder);
    StoreMessage(data.Path(), Message("small", 3), false, "", "acc", kSpamFolder);
    CreateUserFolder(data.Path(), "Friends");
    CLocalFoldersWindow w(data.Path());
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
    EXPECT_EQ(list->topLevelItem(0)->text(4).toStdString(), "4.97"); // length / 1024

    WarningChoiceSetup asked;
    w.SetAskChoice([&](const WarningChoiceSetup& s, bool& checked) {
        asked = s;
        checked = true;
        return 1;
    });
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
    EXPECT_TRUE(asked.doNotRemember);
    EXPECT_EQ(ListFolder(data.Path(), kTrashFolder).size(), 0u);
    EXPECT_EQ(ListFolder(data.Path(), kSpamFolder).size(), 1u);
}

TEST_F(WindowTest, FolderButtons) {
    CLocalFoldersWindow w(data.Path());
    w.SetAskChoice([](const WarningChoiceSetup&, bool& checked) {
        checked = true;
        return 1;
    });
    w.AddFolder();
    EXPECT_EQ(w.CurrentFolder(), "USER_New folder");
    StoreMessage(data.Path(), Message("keep", 1), false, "", "", "USER_New folder");
    EXPECT_TRUE(w.RenameCurrentFolder("Projects"));
    EXPECT_EQ(w.CurrentFolder(), "USER_Projects");
    EXPECT_EQ(w.Messages()->topLevelItemCount(), 1);
    w.DeleteCurrentFolder();
    EXPECT_EQ(w.Folders()->count(), 3);
    EXPECT_EQ(ListFolder(data.Path(), kTrashFolder).size(), 1u); // moved, not lost
}

TEST_F(WindowTest, SubjectsShowTheirReorderingCharacters) {
    StoreMessage(data.Path(), Message("report\u202Efdp.exe", 1), false, "", "acc", kSpamFolder);
    CLocalFoldersWindow w(data.Path());
    w.SelectFolder(kSpamFolder);
    ASSERT_EQ(w.Messages()->topLevelItemCount(), 1);
    EXPECT_EQ(w.Messages()->topLevelItem(0)->text(3).toStdString(), "report[U+202E]fdp.exe");
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
