/*
 * Checks that writes made inside a SettingsBatch stay unseen by other connections until Commit,
 * and are undone when the batch is destroyed without one. A CSettingsKey used on the same thread
 * takes part without being handed the batch, because the connection belongs to the thread.
 * SeenElsewhere therefore reads from a new thread to get the outside view. The fixture stores
 * "old" under "Kept" before each of its tests.
 */
#include "common/settings_batch.h"
#include "common/settings_key.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace mornbell;

namespace {

constexpr const char* kRoot = "Software\\Kestrowan\\Mornbell";

// What another program sees: each thread keeps a connection of its own.
std::string SeenElsewhere(const std::string& name) {
    // This text remains when the key cannot be opened, which tells that case from a missing value,
    // read as "". Joining before the return keeps the captured references valid.
    std::string text = "<no key>";
    std::thread([&] {
        CSettingsKey key;
        if (key.Open(Hive::CurrentUser, kRoot)) {
            text = key.Text(name);
        }
    }).join();
    return text;
}

class SettingsBatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        CSettingsKey key;
        ASSERT_EQ(key.OpenOrCreate(Hive::CurrentUser, kRoot), 1);
        ASSERT_EQ(key.WriteString("Kept", "old"), 1);
    }
    test::TempSettingsStore store;
};

TEST_F(SettingsBatchTest, WritesShowElsewhereOnlyOnceCommitted) {
    SettingsBatch batch(Hive::CurrentUser);
    ASSERT_TRUE(batch.Ok());
    CSettingsKey key;
    ASSERT_EQ(key.Open(Hive::CurrentUser, kRoot), 1);
    ASSERT_EQ(key.WriteString("Kept", "new"), 1);
    ASSERT_EQ(CSettingsKey::CreateKey(Hive::CurrentUser, std::string(kRoot) + "\\Sub"), 1);
    EXPECT_EQ(key.Text("Kept"), "new") << "the batch reads its own writes";
    EXPECT_EQ(SeenElsewhere("Kept"), "old");
    ASSERT_TRUE(batch.Commit());
    EXPECT_EQ(SeenElsewhere("Kept"), "new");
    EXPECT_EQ(CSettingsKey::KeyExists(Hive::CurrentUser, std::string(kRoot) + "\\Sub"), 1);
    EXPECT_FALSE(batch.Commit()) << "a batch commits once";
}

TEST_F(SettingsBatchTest, ABatchLeftUncommittedUndoesEverything) {
    {
        // The enclosing block ends the batch by destruction, which is the rollback under test.
        SettingsBatch batch(Hive::CurrentUser);
        ASSERT_TRUE(batch.Ok());
        CSettingsKey key;
        ASSERT_EQ(key.Open(Hive::CurrentUser, kRoot), 1);
        // One value is overwritten and one is new: the rollback must restore the first and remove
        // the second.
        key.WriteString("Kept", "lost");
        key.WriteString("New", "lost");
        // Key operations run in transactions of their own outside a batch;
        // inside, they must join it.
        CSettingsKey::CreateKey(Hive::CurrentUser, std::string(kRoot) + "\\Sub\\Deeper");
        CSettingsKey::DeleteKey(Hive::CurrentUser, kRoot); // refused: it has subkeys
    }
    CSettingsKey key;
    ASSERT_EQ(key.Open(Hive::CurrentUser, kRoot), 1);
    EXPECT_EQ(key.Text("Kept"), "old");
    EXPECT_EQ(key.Text("New"), "");
    EXPECT_EQ(CSettingsKey::KeyExists(Hive::CurrentUser, std::string(kRoot) + "\\Sub"), 0);
    // The connection is usable afterwards, outside any batch.
    EXPECT_EQ(key.WriteString("After", "1"), 1);
    EXPECT_EQ(SeenElsewhere("After"), "1");
}

TEST_F(SettingsBatchTest, AnInnerBatchJoinsTheOuterOne) {
    SettingsBatch outer(Hive::CurrentUser);
    ASSERT_TRUE(outer.Ok());
    CSettingsKey key;
    ASSERT_EQ(key.Open(Hive::CurrentUser, kRoot), 1);
    {
        SettingsBatch inner(Hive::CurrentUser);
        ASSERT_TRUE(inner.Ok());
        key.WriteString("Inner", "committed");
        // This commit only hands the write to the outer batch, so other threads still see nothing
        // of it.
        ASSERT_TRUE(inner.Commit());
    }
    {
        // Dropped after "Inner" was written, so its rollback has to stop short of that earlier
        // write.
        SettingsBatch dropped(Hive::CurrentUser);
        key.WriteString("Dropped", "x");
    }
    EXPECT_EQ(SeenElsewhere("Inner"), "") << "not before the outer batch ends";
    EXPECT_EQ(key.Text("Dropped"), "") << "an inner batch undoes only its own writes";
    ASSERT_TRUE(outer.Commit());
    EXPECT_EQ(SeenElsewhere("Inner"), "committed");
    EXPECT_EQ(SeenElsewhere("Dropped"), "");
}

TEST(SettingsBatch, AStoreThatCannotBeWrittenIsNoBatch) {
    // No directory can be made under /proc, so the store cannot come into being.
    SetSettingsStorePath(Hive::CurrentUser, "/proc/no-such-dir/settings.sqlite3");
    SettingsBatch batch(Hive::CurrentUser);
    EXPECT_FALSE(batch.Ok());
    EXPECT_FALSE(batch.Commit());
    // The path outlives the test and there is no fixture here to set it again.
    SetSettingsStorePath(Hive::CurrentUser, "");
}

} // namespace
