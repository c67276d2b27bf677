/*
 * Checks the mail folders kept on disk, from storing a message and listing it back to moving,
 * deleting and the handling of user folders. Each test works in a temporary data folder, where a
 * folder's files lie under email_messages. Messages go in through StoreMessage or CopyToFolder and
 * are read back with ListFolder, while foreign or damaged files are put beside them directly. The
 * rule behind many of the tests is that no message gets lost: equal names, occupied targets and
 * unwritable folders must leave what is there intact.
 */
#include "common/atomic_file.h"
#include "common/language_table.h"
#include "mail/local_folders.h"
#include "tests/support/fifo_guard.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace mornbell;
using namespace mornbell::mail;
namespace fs = std::filesystem;

namespace {

// The sender is an encoded word and the second MIME part is a named PDF, so that listing has to
// decode a header and count an attachment.
const std::string kMessage =
    "From: =?utf-8?Q?J=C3=B6rg?= <j@example.org>\r\nTo: me@example.org\r\n"
    "Subject: Hello there\r\nDate: Tue, 4 Jun 2024 10:00:00 +0200\r\n"
    "Message-ID: <abc.123@example.org>\r\n"
    "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\nbody\r\n--b\r\n"
    "Content-Type: application/pdf; name=a.pdf\r\n\r\n%PDF\r\n--b--\r\n";

// Gives each test fresh settings and an empty data folder, with the English texts loaded because
// several tests compare them word for word.
class LocalFolders : public ::testing::Test {
protected:
    void SetUp() override {
        std::string lan = test::SourceDir() + "/data/English.lan";
        LanguageLine(0, 1, lan.c_str());
    }
    std::string Folder(const std::string& name) const {
        return data.Path() + "/email_messages/" + name;
    }
    // Counts regular files whatever they contain, unlike ListFolder, which leaves out files that
    // are no record. The folder has to exist, or the iterator throws.
    size_t Files(const std::string& name) const {
        size_t n = 0;
        for (auto& e : fs::directory_iterator(Folder(name))) {
            n += e.is_regular_file() ? 1 : 0;
        }
        return n;
    }
    test::TempSettingsStore store;
    test::TempFolder data;
};

TEST_F(LocalFolders, StoreAndListReadBackEveryField) {
    StoreResult r =
        StoreMessage(data.Path(), kMessage, true, "me@example.org", "home", kSentFolder);
    ASSERT_FALSE(r.path.empty()) << r.error;
    EXPECT_EQ(fs::path(r.path).parent_path(), fs::path(Folder(kSentFolder)));
    EXPECT_EQ(fs::path(r.path).extension(), ".zq_mail");
    EXPECT_EQ(fs::path(r.path).filename().string().rfind("abc123exampleorg_Hellothere_", 0), 0u);
    std::vector<LocalMessage> list = ListFolder(data.Path(), kSentFolder);
    ASSERT_EQ(list.size(), 1u);
    const LocalMessage& m = list[0];
    EXPECT_EQ(m.record.m_strMessage, kMessage);
    EXPECT_TRUE(m.record.m_bSpam);
    EXPECT_EQ(m.record.m_strAccountName, "home");
    EXPECT_EQ(m.record.m_strAccountAddress, "me@example.org");
    EXPECT_EQ(m.sender, "Jörg <j@example.org>");
    EXPECT_EQ(m.recipient, "me@example.org");
    EXPECT_EQ(m.subject, "Hello there");
    // 10:00 at +0200 is 08:00 UTC, in seconds since 1970. The text below keeps the sender's own
    // time and zone.
    EXPECT_EQ(m.date, 1717488000);
    EXPECT_EQ(m.dateText, "Tue, 4 Jun 2024 10:00:00 +0200");
    EXPECT_EQ(m.attachments, 1);
}

TEST_F(LocalFolders, SameNameNeverReplacesAStoredMessage) {
    // Two messages whose names would be equal: both are kept.
    std::string stem = MessageFileStem(kMessage, 5, 42, 10);
    fs::create_directories(Folder(kTrashFolder));
    WriteFileAtomically(Folder(kTrashFolder) + "/x.zq_mail", "old");
    std::vector<std::string> paths;
    for (int i = 0; i < 5; ++i) {
        StoreResult r =
            StoreMessage(data.Path(), kMessage + std::to_string(i), false, "", "", kTrashFolder);
        ASSERT_FALSE(r.path.empty());
        paths.push_back(r.path);
    }
    std::sort(paths.begin(), paths.end());
    // unique returns the end only when no two neighbours are equal, which after sorting means that
    // no path occurs twice.
    EXPECT_EQ(std::unique(paths.begin(), paths.end()), paths.end());
    EXPECT_EQ(ListFolder(data.Path(), kTrashFolder).size(), 5u); // "x" is no record
    // The two numbers are joined without a separator: 5 and 42 give "542".
    EXPECT_EQ(stem.rfind("abc123exampleorg_Hellothere_542", 0), 0u);
}

TEST_F(LocalFolders, FileNames) {
    // Non-Latin subject: only the Message-ID and the numbers are left.
    EXPECT_EQ(MessageFileStem("Subject: =?utf-8?B?0J/RgNC40LLQtdGC?=\r\nMessage-ID: <q@w>\r\n", 7,
                              99, 20),
              "qw__799");
    // A long subject is cut so that the path stays within 250 characters.
    std::string longSubject = "Subject: " + std::string(400, 'a') + "\r\n";
    // 250 less the folder's 100 characters leaves 150 for the name.
    EXPECT_EQ(MessageFileStem(longSubject, 0, 0, 100).size(), 150u);
    // A folder path past the limit still leaves a name.
    EXPECT_EQ(MessageFileStem(longSubject, 0, 0, 300).size(), 24u);
    // Without Message-ID and subject both underscores stay, followed by the numbers 1 and 2.
    EXPECT_EQ(MessageFileStem("", 1, 2, 10), "__12");
}

TEST_F(LocalFolders, ADamagedFileDoesNotHideTheOthers) {
    for (int i = 0; i < 3; ++i) {
        ASSERT_FALSE(StoreMessage(data.Path(), kMessage, false, "", "", kSpamFolder).path.empty());
    }
    // The name begins with zeros so that it sorts ahead of the stored messages; the damage must
    // not end the listing before them.
    WriteFileAtomically(Folder(kSpamFolder) + "/0000_damaged.zq_mail", "\x01\0\0\0\0");
    WriteFileAtomically(Folder(kSpamFolder) + "/notes.txt", "not mail");
    EXPECT_EQ(ListFolder(data.Path(), kSpamFolder).size(), 3u);
}

TEST_F(LocalFolders, MoveNeverReplacesAndDeleteGoesToTrash) {
    std::string a = StoreMessage(data.Path(), kMessage, false, "", "", kSpamFolder).path;
    ASSERT_FALSE(a.empty());
    std::string name = fs::path(a).filename();
    fs::create_directories(Folder(kSentFolder));
    WriteFileAtomically(Folder(kSentFolder) + "/" + name, "already there");
    // The result counts the messages that were not moved: 1 here, as the name is taken in the
    // target, and 0 on success.
    EXPECT_EQ(MoveMessages(data.Path(), {a}, kSentFolder), 1);
    EXPECT_TRUE(fs::exists(a)); // kept where it was
    std::string there;
    ReadWholeFile(Folder(kSentFolder) + "/" + name, there);
    EXPECT_EQ(there, "already there");
    EXPECT_EQ(DeleteMessages(data.Path(), {a}, true), 0);
    EXPECT_FALSE(fs::exists(a));
    // The trash did not exist before this delete, so deleting has to create it.
    EXPECT_EQ(ListFolder(data.Path(), kTrashFolder).size(), 1u);
    // In the trash, deleting removes for good.
    std::string t = ListFolder(data.Path(), kTrashFolder)[0].path;
    // A path inside the trash is removed even though the last argument no longer matters for
    // keeping a copy.
    EXPECT_EQ(DeleteMessages(data.Path(), {t}, false), 0);
    EXPECT_EQ(Files(kTrashFolder), 0u);
}

TEST_F(LocalFolders, DeleteChoices) {
    WarningChoiceSetup trash = DeleteMessagesChoice(kTrashFolder);
    // In the trash deleting is final, so the answer is not remembered and the box starts
    // unchecked.
    EXPECT_TRUE(trash.doNotRemember);
    EXPECT_FALSE(trash.initialState);
    EXPECT_EQ(DeleteMessagesChoice(kSpamFolder).valueName,
              "_Move_messages_to_trash_instead_delete");
    // User folders remember their answer under another value name than the spam folder, so the two
    // choices stay independent.
    EXPECT_EQ(DeleteMessagesChoice("USER_x").valueName,
              "_Move_SPAM_messages_to_trash_instead_delete");
    EXPECT_EQ(DeleteMessagesChoice(kSentFolder).message,
              "\r\nAre you sure you want to delete selected messages ?");
    WarningChoiceSetup folder = DeleteUserFolderChoice();
    EXPECT_TRUE(folder.initialState);
    // An empty value name leaves no name to remember the answer under, although doNotRemember is
    // false.
    EXPECT_TRUE(folder.valueName.empty());
    EXPECT_FALSE(folder.doNotRemember);
}

TEST_F(LocalFolders, UserFolders) {
    EXPECT_EQ(CreateUserFolder(data.Path(), Lang(1369)), "New folder");
    // A taken name gets a number in brackets instead of an error.
    EXPECT_EQ(CreateUserFolder(data.Path(), Lang(1369)), "New folder[1]");
    // Slashes become underscores and the leading dots go, so "../../escape" turns into
    // "_.._escape", a single folder name that cannot climb out of the data folder.
    EXPECT_EQ(CreateUserFolder(data.Path(), "../../escape"), "_.._escape");
    EXPECT_TRUE(fs::is_directory(Folder("USER__.._escape")));
    std::vector<UserFolder> list = ListUserFolders(data.Path());
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].shownName, "New folder");
    // On disk a user folder carries the prefix "USER_"; the create, rename and delete calls take
    // the name without it, while StoreMessage and ListFolder take it with the prefix.
    EXPECT_EQ(list[0].folderName, "USER_New folder");
    // Renaming onto a folder that exists keeps both.
    ASSERT_FALSE(
        StoreMessage(data.Path(), kMessage, false, "", "", "USER_New folder").path.empty());
    EXPECT_FALSE(RenameUserFolder(data.Path(), "New folder", "New folder[1]"));
    EXPECT_EQ(ListFolder(data.Path(), "USER_New folder").size(), 1u);
    EXPECT_TRUE(RenameUserFolder(data.Path(), "New folder", "Friends/../x"));
    EXPECT_EQ(ListFolder(data.Path(), "USER_Friends_.._x").size(), 1u);
    // Here a name that leads outside is refused with an empty path, not rewritten as it is on
    // creation.
    EXPECT_TRUE(MailFolderPath(data.Path(), "../x").empty());
    EXPECT_TRUE(ListFolder(data.Path(), "..").empty());
}

TEST_F(LocalFolders, DeletingAUserFolderKeepsEveryMessageItWasToMove) {
    std::string shown = CreateUserFolder(data.Path(), "Work");
    std::string p = StoreMessage(data.Path(), kMessage, false, "", "", "USER_Work").path;
    ASSERT_FALSE(p.empty());
    // The same name is in the trash already: the moved copy gets a number.
    fs::create_directories(Folder(kTrashFolder));
    fs::copy_file(p, Folder(kTrashFolder) + "/" + fs::path(p).filename().string());
    EXPECT_TRUE(DeleteUserFolder(data.Path(), shown, true));
    EXPECT_FALSE(fs::exists(Folder("USER_Work")));
    // Two files prove that the copy already in the trash was not overwritten.
    EXPECT_EQ(ListFolder(data.Path(), kTrashFolder).size(), 2u);
    // Without moving, the folder goes with its files.
    shown = CreateUserFolder(data.Path(), "Old");
    ASSERT_FALSE(StoreMessage(data.Path(), kMessage, false, "", "", "USER_Old").path.empty());
    EXPECT_TRUE(DeleteUserFolder(data.Path(), shown, false));
    EXPECT_FALSE(fs::exists(Folder("USER_Old")));
    EXPECT_FALSE(DeleteUserFolder(data.Path(), "missing", false));
}

TEST_F(LocalFolders, CopyToFolderStoresHeaderBlankLineBody) {
    std::vector<ServerMessageCopy> copies = {{"Subject: a", "body a", true, "x@y", "acc"},
                                             {"Subject: b", "body b", false, "x@y", "acc"}};
    std::vector<StoreResult> r = CopyToFolder(data.Path(), copies, kTrashFolder);
    ASSERT_EQ(r.size(), 2u);
    std::vector<LocalMessage> list = ListFolder(data.Path(), kTrashFolder);
    ASSERT_EQ(list.size(), 2u);
    bool sawA = false;
    // The order of the list is not assumed, so the message is found by its subject; sawA makes the
    // test fail if it is absent.
    for (const LocalMessage& m : list) {
        if (m.subject == "a") {
            sawA = true;
            EXPECT_EQ(m.record.m_strMessage, "Subject: a\r\n\r\nbody a");
            EXPECT_TRUE(m.record.m_bSpam);
        }
    }
    EXPECT_TRUE(sawA);
}

TEST_F(LocalFolders, AFolderThatCannotBeWrittenGivesTheFailureText) {
    fs::create_directories(Folder(kSentFolder));
    // Read and execute rights still let the folder be listed, but no file can be created in it.
    fs::permissions(Folder(kSentFolder), fs::perms::owner_read | fs::perms::owner_exec);
    StoreResult r = StoreMessage(data.Path(), kMessage, false, "", "", kSentFolder);
    // The rights come back before any check or skip, so that the temporary folder can be removed
    // however the test ends.
    fs::permissions(Folder(kSentFolder), fs::perms::owner_all);
    if (getuid() == 0) {
        GTEST_SKIP() << "root writes anywhere";
    }
    EXPECT_TRUE(r.path.empty());
    EXPECT_EQ(r.error.rfind("Mornbell was unable to create a file and copy this message to local "
                            "folders.\r\n\r\nFile name: ",
                            0),
              0u);
    // On Linux 13 is EACCES, permission denied.
    EXPECT_NE(r.error.find("Last error code: 13"), std::string::npos);
}

TEST_F(LocalFolders, AFifoInAFolderIsLeftOutWithoutWaiting) {
    StoreResult r =
        StoreMessage(data.Path(), kMessage, false, "me@example.org", "home", kSentFolder);
    ASSERT_FALSE(r.path.empty()) << r.error;
    // Opening a FIFO for reading normally waits for a writer, so a listing that simply opened it
    // would hang. The mail extension keeps it from being passed over for its name alone.
    const std::string fifo = Folder(kSentFolder) + "/stuck.zq_mail";
    ASSERT_TRUE(test::MakeFifo(fifo));
    std::vector<LocalMessage> list;
    EXPECT_TRUE(
        test::ReturnsWithoutWaitingOn(fifo, [&] { list = ListFolder(data.Path(), kSentFolder); }));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].path, r.path);
}

} // namespace
