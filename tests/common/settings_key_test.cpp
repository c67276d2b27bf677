/*
 * Tests the number and flag rules for stored text, then CSettingsKey and the SQLite store beneath
 * it. Most store tests create a key, open it, write, and read back, checking both the return value
 * and the error code. Connections belong to a thread, so OnFreshThread is used where the store has
 * to be opened anew, and InChildren where separate processes must compete. Some tests go past the
 * settings classes and inspect the file with stat or with SQLite itself.
 */
#include "common/number_text.h"
#include "common/settings_key.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace mornbell;

namespace {

// The name of value i written by child c.
std::string ChildValue(int c, int i) {
    // Child 1 and value 7 give "p1_7". The underscore keeps the numbers apart: without it, 1 with
    // 12 and 11 with 2 would share a name.
    std::string name = "p";
    name += std::to_string(c);
    name += '_';
    name += std::to_string(i);
    return name;
}

constexpr const char* kRoot = "Software\\Kestrowan\\Mornbell";

// Runs `body(c)` in `n` processes at once, as n programs would; each must
// succeed.
template <typename Body> void InChildren(int n, Body body) {
    std::vector<pid_t> children;
    for (int c = 0; c < n; ++c) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // _exit leaves the child at once. A normal return would carry on with the rest of the
            // test program in the copy and run the destructor of the copied fixture.
            _exit(body(c) ? 0 : 1);
        }
        children.push_back(child);
    }
    // Waiting starts only after all the forks, so that the children overlap. A child ended by a
    // signal counts as failed too, since WIFEXITED is then false.
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

struct NumberCase {
    const char* text;
    long value;
};

class NumberRule : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberRule, LeadingDigitsWithOptionalMinus) {
    EXPECT_EQ(ParseLeadingNumber(GetParam().text), GetParam().value) << GetParam().text;
}

// Blanks are not skipped, so " 5" gives 0, while "12 34" stops at the blank and gives 12. A number
// too large is held at 2147483647, the largest 32-bit signed value.
INSTANTIATE_TEST_SUITE_P(Table, NumberRule,
                         ::testing::Values(NumberCase{"", 0}, NumberCase{"0", 0},
                                           NumberCase{"abc", 0}, NumberCase{"2", 2},
                                           NumberCase{"-1", -1}, NumberCase{"1abc", 1},
                                           NumberCase{"007", 7}, NumberCase{"-", 0},
                                           NumberCase{" 5", 0}, NumberCase{"12 34", 12},
                                           NumberCase{"99999999999999", 2147483647}));

// The number rule decides: "-1" and "1abc" read as nonzero and are set, while "abc" and "-0" read
// as 0 and are cleared.
TEST(FlagRule, SetAndClearedForms) {
    for (const char* set : {"2", "-1", "1abc", "1"}) {
        EXPECT_TRUE(FlagIsSet(set)) << set;
    }
    for (const char* cleared : {"", "0", "abc", "-0"}) {
        EXPECT_FALSE(FlagIsSet(cleared)) << cleared;
    }
}

class SettingsKeyTest : public ::testing::Test {
protected:
    test::TempSettingsStore store;
};

TEST_F(SettingsKeyTest, OpenNeverCreates) {
    CSettingsKey key;
    EXPECT_EQ(key.Open(Hive::CurrentUser, kRoot), 0);
    EXPECT_EQ(key.LastError(), kSettingsNotFound);
    EXPECT_EQ(CSettingsKey::CreateKey(Hive::CurrentUser, kRoot), 1);
    EXPECT_EQ(CSettingsKey::CreateKey(Hive::CurrentUser, kRoot), 1) << "existing key is success";
    EXPECT_EQ(key.Open(Hive::CurrentUser, kRoot), 1);
    // Parents were created too, and exist on their own without values.
    EXPECT_EQ(CSettingsKey::KeyExists(Hive::CurrentUser, "Software\\Kestrowan"), 1);
    EXPECT_EQ(key.Close(), 1);
    // Nothing is open any more, so a second Close reports 0.
    EXPECT_EQ(key.Close(), 0);
}

TEST_F(SettingsKeyTest, KeyNamesIgnoreCaseAndExtraBackslashes) {
    CSettingsKey::CreateKey(Hive::CurrentUser, kRoot);
    CSettingsKey key;
    // Differs from the created name in case, in a doubled backslash and in a trailing one, yet
    // must reach the same key.
    ASSERT_EQ(key.Open(Hive::CurrentUser, "software\\KESTROWAN\\\\mornbell\\"), 1);
    ASSERT_EQ(key.WriteString("Value", "x"), 1);
    EXPECT_EQ(key.Text("VALUE"), "x");
}

TEST_F(SettingsKeyTest, ReadStringCapacityCountsTheTerminator) {
    CSettingsKey key;
    ASSERT_EQ(key.OpenOrCreate(Hive::CurrentUser, kRoot), 1);
    ASSERT_EQ(key.WriteString("Ten", "0123456789"), 1);
    std::string out = "old";
    uint32_t err = 0;
    // Ten characters and the terminator need exactly 11; with a capacity of 10 the read fails,
    // empties the output and reports more data instead of returning a cut text.
    EXPECT_EQ(key.ReadString("Ten", out, 11, &err), 1);
    EXPECT_EQ(out, "0123456789");
    out = "old";
    EXPECT_EQ(key.ReadString("Ten", out, 10, &err), 0) << "does not fit: reads as absent";
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, kSettingsMoreData);
    EXPECT_EQ(key.ReadString("Missing", out, 260, &err), 0);
    EXPECT_EQ(err, kSettingsNotFound);
    EXPECT_EQ(key.Number("Missing"), 0);
}

TEST_F(SettingsKeyTest, ReadTextTakesUpTo3000Bytes) {
    CSettingsKey key;
    ASSERT_EQ(key.OpenOrCreate(Hive::CurrentUser, kRoot), 1);
    // With the terminator, 2999 characters make 3000 bytes and fit; one more does not.
    key.WriteString("Fits", std::string(2999, 'a'));
    key.WriteString("TooLong", std::string(3000, 'b'));
    std::string out;
    EXPECT_EQ(key.ReadText("Fits", out), 1);
    EXPECT_EQ(out.size(), 2999u);
    out = "x";
    EXPECT_EQ(key.ReadText("TooLong", out), 0);
    EXPECT_TRUE(out.empty());
}

TEST_F(SettingsKeyTest, OperationsWithoutAnOpenKeyFail) {
    CSettingsKey key;
    std::string out;
    uint32_t err = 0;
    EXPECT_EQ(key.ReadString("x", out, 260, &err), 0);
    // A key that is not open has its own error code, distinct from a value that is not found.
    EXPECT_EQ(err, kSettingsNoKeyOpen);
    EXPECT_EQ(key.WriteString("x", "y", &err), 0);
    EXPECT_EQ(key.DeleteValue("x"), 0);
}

TEST_F(SettingsKeyTest, DwordValuesAreSeparateFromText) {
    CSettingsKey key;
    ASSERT_EQ(key.OpenOrCreate(Hive::CurrentUser, kRoot), 1);
    // The size hint follows the latest write: 4 after a number, 2000 after a text. Neither kind of
    // value can be read as the other, not even the text "5" as a number.
    ASSERT_EQ(key.WriteDword("Dial", 0x01020304u), 1);
    EXPECT_EQ(key.LastSizeHint(), 4u);
    uint32_t v = 0;
    EXPECT_EQ(key.ReadDword("Dial", v), 1);
    EXPECT_EQ(v, 0x01020304u);
    std::string text;
    EXPECT_EQ(key.ReadString("Dial", text, 260), 0);
    key.WriteString("Text", "5");
    EXPECT_EQ(key.LastSizeHint(), 2000u);
    EXPECT_EQ(key.ReadDword("Text", v), 0);
}

TEST_F(SettingsKeyTest, TextWithAZeroIsRefusedNotCut) {
    CSettingsKey key;
    ASSERT_EQ(key.OpenOrCreate(Hive::CurrentUser, kRoot), 1);
    key.WriteString("V", "kept");
    // The length is given explicitly, because a plain literal would end at the zero byte. The
    // refused write must leave the earlier value in place.
    EXPECT_EQ(key.WriteString("V", std::string("a\0b", 3)), 0);
    EXPECT_EQ(key.Text("V"), "kept");
}

TEST_F(SettingsKeyTest, RenameMovesTheValue) {
    CSettingsKey key;
    ASSERT_EQ(key.OpenOrCreate(Hive::CurrentUser, kRoot), 1);
    key.WriteString("Old", "text");
    EXPECT_EQ(key.RenameValue("Old", "New"), 1);
    EXPECT_EQ(key.Text("New"), "text");
    std::string out;
    EXPECT_EQ(key.ReadString("Old", out, 260), 0);
    // 780 bytes including the terminator is the limit of a rename.
    key.WriteString("Long", std::string(780, 'x'));
    // 780 characters need 781 bytes with the terminator, one over the limit. The old name must
    // then keep its value, which the next read checks with a larger capacity.
    EXPECT_EQ(key.RenameValue("Long", "Moved"), 0);
    EXPECT_EQ(key.ReadString("Long", out, 1000), 1) << "nothing is lost on failure";
    EXPECT_EQ(key.RenameValue("Absent", "Other"), 0);
}

TEST_F(SettingsKeyTest, DeleteValueAndKey) {
    CSettingsKey key;
    ASSERT_EQ(key.OpenOrCreate(Hive::CurrentUser, std::string(kRoot) + "\\TrayMenu"), 1);
    key.WriteString("1_ID", "5");
    EXPECT_EQ(key.DeleteValue("1_ID"), 1);
    EXPECT_EQ(key.DeleteValue("1_ID"), 0);
    // Left in the key on purpose, so that the listing at the end would show it if deleting the key
    // spared its values.
    key.WriteString("2_ID", "7");
    EXPECT_EQ(CSettingsKey::DeleteKey(Hive::CurrentUser, kRoot), 0) << "has a subkey";
    EXPECT_EQ(CSettingsKey::DeleteKey(Hive::CurrentUser, std::string(kRoot) + "\\TrayMenu"), 1);
    // This object was opened before the key was deleted. Writing through it must not bring the key
    // back.
    EXPECT_EQ(key.WriteString("3_ID", "1"), 0) << "writes to a deleted key fail";
    ASSERT_EQ(key.OpenOrCreate(Hive::CurrentUser, std::string(kRoot) + "\\TrayMenu"), 1);
    std::vector<std::string> names;
    key.ListValueNames(names);
    EXPECT_TRUE(names.empty()) << "values went with their key";
}

TEST_F(SettingsKeyTest, OnceHelpers) {
    // A failed ReadStringOnce leaves the output as it was, whereas a failed ReadString empties it.
    // The marker text shows the difference.
    std::string out = "unchanged";
    EXPECT_EQ(CSettingsKey::ReadStringOnce("V", out, kRoot), 0);
    EXPECT_EQ(out, "unchanged");
    EXPECT_EQ(CSettingsKey::WriteStringOnce("V", "x", kRoot), 0) << "never creates the key";
    CSettingsKey::CreateKey(Hive::CurrentUser, kRoot);
    // 1999 characters and the terminator make 2000 bytes, the most that ReadStringOnce takes; a
    // text of 2000 characters reads as a failure below.
    EXPECT_EQ(CSettingsKey::WriteStringOnce("V", std::string(1999, 'z'), kRoot), 1);
    EXPECT_EQ(CSettingsKey::ReadStringOnce("V", out, kRoot), 1);
    EXPECT_EQ(out.size(), 1999u);
    CSettingsKey::WriteStringOnce("V", std::string(2000, 'z'), kRoot);
    out = "unchanged";
    EXPECT_EQ(CSettingsKey::ReadStringOnce("V", out, kRoot), 0);
    EXPECT_EQ(out, "unchanged");
}

TEST_F(SettingsKeyTest, HivesAreSeparate) {
    CSettingsKey::CreateKey(Hive::CurrentUser, kRoot);
    CSettingsKey::WriteStringOnce("V", "user", kRoot, Hive::CurrentUser);
    EXPECT_EQ(CSettingsKey::KeyExists(Hive::LocalMachine, kRoot), 0);
}

TEST_F(SettingsKeyTest, SubkeysListOnlyDirectChildren) {
    // Creates "A" on the way to "Deep", and only "A" may be listed, since "Deep" is a grandchild.
    CSettingsKey::CreateKey(Hive::CurrentUser, std::string(kRoot) + "\\A\\Deep");
    CSettingsKey::CreateKey(Hive::CurrentUser, std::string(kRoot) + "\\B");
    // A sibling whose name merely begins with the same text. A search by prefix without the
    // separating backslash would list it by mistake.
    CSettingsKey::CreateKey(Hive::CurrentUser, std::string(kRoot) + "Other");
    CSettingsKey key;
    ASSERT_EQ(key.Open(Hive::CurrentUser, kRoot), 1);
    std::vector<std::string> subs;
    key.ListSubkeys(subs);
    EXPECT_EQ(subs, (std::vector<std::string>{"A", "B"}));
}

// Two processes write different values of one key at the same time; every
// value of both survives.
TEST_F(SettingsKeyTest, TwoProcessesWritingTheSameKey) {
    CSettingsKey::CreateKey(Hive::CurrentUser, kRoot);
    constexpr int kValues = 150;
    InChildren(2, [](int c) {
        CSettingsKey key;
        int ok = key.Open(Hive::CurrentUser, kRoot);
        // The first failed write ends the loop, and the zero left in ok becomes a failing exit
        // status.
        for (int i = 0; i < kValues && ok; ++i) {
            ok = key.WriteString(ChildValue(c, i), std::to_string(i * 7 + c));
            // Both also write one shared value: the last writer wins.
            ok = ok && key.WriteString("shared", std::to_string(c));
        }
        return ok != 0;
    });
    CSettingsKey key;
    ASSERT_EQ(key.Open(Hive::CurrentUser, kRoot), 1);
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < kValues; ++i) {
            // The values differ between the children: for i = 2, child 0 wrote 14 and child 1
            // wrote 15, so a mix-up would show as well as a loss.
            EXPECT_EQ(key.Text(ChildValue(c, i)), std::to_string(i * 7 + c));
        }
    }
    std::string shared = key.Text("shared");
    EXPECT_TRUE(shared == "0" || shared == "1");
}

// A writer killed in the middle of its writes loses nothing it had written,
// and the store stays readable.
TEST_F(SettingsKeyTest, KilledWriterLosesNothingWritten) {
    CSettingsKey::CreateKey(Hive::CurrentUser, kRoot);
    // The child sends an index through this pipe only after the write of that value has succeeded,
    // so each number received stands for a value that must survive.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeFds[0]);
        CSettingsKey key;
        key.Open(Hive::CurrentUser, kRoot);
        // There is no way out of this loop; the child runs until the parent kills it.
        for (int i = 0;; ++i) {
            if (key.WriteString("v" + std::to_string(i), std::string(500, 'a' + i % 26))) {
                ssize_t n = write(pipeFds[1], &i, sizeof i);
                (void)n;
            }
        }
    }
    // The parent gives up its own writing end. Otherwise the reads below would wait forever once
    // the child is dead, instead of seeing the end of the pipe.
    close(pipeFds[1]);
    int last = -1;
    int i;
    // Blocks until index 40 or later has been reported, so the kill comes in the middle of steady
    // writing.
    while (last < 40 && read(pipeFds[0], &i, sizeof i) == sizeof i) {
        last = i;
    }
    // SIGKILL cannot be caught, so the child gets no chance to close the store.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    // Collects the indexes reported between the last read and the kill; without them the newest
    // writes would go unchecked.
    while (read(pipeFds[0], &i, sizeof i) == sizeof i) {
        last = i;
    }
    close(pipeFds[0]);
    CSettingsKey key;
    ASSERT_EQ(key.Open(Hive::CurrentUser, kRoot), 1);
    for (int k = 0; k <= last; ++k) {
        std::string text;
        key.ReadString("v" + std::to_string(k), text, 1000);
        // The letter follows from the index, 27 giving 'b', so a value stored under the wrong name
        // is noticed too.
        EXPECT_EQ(text, std::string(500, 'a' + k % 26)) << k;
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(store.UserFile().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // SQLite answers this with the single row "ok" when it finds no damage in the file.
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
    // The statement has to go first, as sqlite3_close refuses to close a connection that still has
    // one.
    sqlite3_finalize(st);
    sqlite3_close(db);
}

TEST_F(SettingsKeyTest, UnwritableStoreFailsCleanly) {
    SetSettingsStorePath(Hive::CurrentUser, "/proc/no-such-dir/settings.sqlite3");
    CSettingsKey key;
    EXPECT_EQ(key.Open(Hive::CurrentUser, kRoot), 0);
    // Not the code for a missing key: callers can tell a store that failed from one that lacks the
    // key.
    EXPECT_EQ(key.LastError(), kSettingsStoreFailure);
    EXPECT_EQ(CSettingsKey::CreateKey(Hive::CurrentUser, kRoot), 0);
    EXPECT_EQ(CheckSettingsStore(Hive::CurrentUser), StoreAccess::Unavailable);
}

// Each thread keeps its own connections: a fresh thread opens the store as
// a new program would.
template <typename Fn> void OnFreshThread(Fn fn) {
    // Joining before the return lets fn capture the caller's locals by reference.
    std::thread(fn).join();
}

// Programs that start together on a new account all make the store at once:
// one store results, it holds every program's writes, and nothing made on
// the way is left beside it.
TEST_F(SettingsKeyTest, ProcessesMakingANewStoreAtOnceShareOne) {
    constexpr int kChildren = 4;
    // This test has not opened the store before the fork, so the children compete to create it and
    // not merely to write to it.
    InChildren(kChildren, [](int c) {
        CSettingsKey key;
        return key.OpenOrCreate(Hive::CurrentUser, kRoot) &&
               key.WriteString(ChildValue(c, 0), "made");
    });
    CSettingsKey key;
    ASSERT_EQ(key.Open(Hive::CurrentUser, kRoot), 1);
    for (int c = 0; c < kChildren; ++c) {
        EXPECT_EQ(key.Text(ChildValue(c, 0)), "made") << c;
    }
    key.Close();
    std::vector<std::string> beside;
    for (const auto& e : std::filesystem::directory_iterator(store.Folder().Path())) {
        std::string name = e.path().filename();
        // The prefix also lets through the -wal and -shm files that SQLite keeps next to a
        // database in WAL mode.
        if (!name.starts_with("user.sqlite3")) {
            beside.push_back(name);
        }
    }
    EXPECT_EQ(beside, std::vector<std::string>{});
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(store.UserFile().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // WAL mode is recorded in the database file, so this new connection reports what the makers of
    // the store set.
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "wal");
    sqlite3_finalize(st);
    sqlite3_close(db);
}

TEST_F(SettingsKeyTest, ANewStoreIsPrivateAndAReadOnlyOneKeepsItsMode) {
    CSettingsKey root;
    ASSERT_EQ(root.OpenOrCreate(Hive::CurrentUser, kRoot), 1);
    ASSERT_EQ(root.WriteString("PATH", "/opt/mornbell"), 1);
    struct stat st {};
    ASSERT_EQ(stat(store.UserFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(CheckSettingsStore(Hive::CurrentUser), StoreAccess::Writable);
    EXPECT_EQ(SettingsStoreProblem(Hive::CurrentUser), "");

    // The main thread has used the store while it was writable, so the read-only checks run on a
    // thread whose connection is opened after this change.
    ASSERT_EQ(chmod(store.UserFile().c_str(), 0400), 0);
    OnFreshThread([&] {
        CSettingsKey key;
        ASSERT_EQ(key.Open(Hive::CurrentUser, kRoot), 1) << "a read-only store still reads";
        EXPECT_EQ(key.Text("PATH"), "/opt/mornbell");
        EXPECT_EQ(key.WriteString("PATH", "/elsewhere"), 0);
        EXPECT_EQ(key.LastError(), kSettingsAccessDenied);
        EXPECT_EQ(key.DeleteValue("PATH"), 0);
        EXPECT_EQ(CSettingsKey::CreateKey(Hive::CurrentUser, "Software\\New"), 0);
        // The refused write and delete must have left the value as it was.
        EXPECT_EQ(key.Text("PATH"), "/opt/mornbell");
        EXPECT_EQ(CheckSettingsStore(Hive::CurrentUser), StoreAccess::ReadOnly);
        EXPECT_NE(SettingsStoreProblem(Hive::CurrentUser).find("is read-only"), std::string::npos);
    });
    ASSERT_EQ(stat(store.UserFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0400u) << "the owner's choice stands";

    // Made writable again by its owner, it writes again.
    ASSERT_EQ(chmod(store.UserFile().c_str(), 0600), 0);
    // Again a new thread, so that the connection is opened under the restored mode.
    OnFreshThread([&] {
        CSettingsKey key;
        ASSERT_EQ(key.Open(Hive::CurrentUser, kRoot), 1);
        EXPECT_EQ(key.WriteString("PATH", "/elsewhere"), 1);
    });
}

TEST_F(SettingsKeyTest, AStoreThatIsNoDatabaseIsAnErrorNotAnEmptyStore) {
    {
        // The block closes the stream, so all 4096 bytes are in the file before the store is
        // opened. They lack the header that SQLite requires.
        std::ofstream out(store.UserFile(), std::ios::binary);
        out << std::string(4096, 'x');
    }
    OnFreshThread([&] {
        CSettingsKey key;
        EXPECT_EQ(key.Open(Hive::CurrentUser, kRoot), 0);
        // Reported as a store failure and not as a missing key, so a damaged file is not mistaken
        // for an empty store.
        EXPECT_EQ(key.LastError(), kSettingsStoreFailure);
        EXPECT_EQ(CheckSettingsStore(Hive::CurrentUser), StoreAccess::Unavailable);
        std::string problem = SettingsStoreProblem(Hive::CurrentUser);
        EXPECT_NE(problem.find(store.UserFile() + " cannot be opened"), std::string::npos)
            << problem;
    });
}

} // namespace
