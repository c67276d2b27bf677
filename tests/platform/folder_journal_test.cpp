/*
 * Exercises a journal that tells which names in a folder changed since it was last asked. When
 * TakeChanges returns true the set is the whole answer, and when it returns false the journal
 * cannot tell, so an empty set must not be read as "no change". Each call begins a new interval,
 * so the order of file changes and calls decides what is named.
 */
#include "platform/folder_journal.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unordered_set>

using namespace mornbell;
namespace fs = std::filesystem;

namespace {

class FolderJournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the real name over the X's, so this has to be a writable array. The
        // watched folder lies one level below it, which lets tests rename files in and out without
        // leaving the file system.
        char name[] = "/tmp/journal-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root = name;
        folder = root + "/Reminders";
        fs::create_directory(folder);
    }
    void TearDown() override { fs::remove_all(root); }
    void Write(const std::string& name, const std::string& text = "x") {
        // The temporary stream closes at the end of the statement, so the write is finished before
        // the journal is asked.
        std::ofstream(folder + "/" + name, std::ios::binary) << text;
    }

    std::string root;
    std::string folder;
};

TEST_F(FolderJournalTest, NamesWhatChangedSinceItWasMade) {
    Write("kept.reminder");
    Write("edited.reminder");
    Write("gone.reminder");
    Write("renamed.reminder");
    Write("moded.reminder");
    auto journal = platform::MakeFolderJournal(folder);
    std::unordered_set<std::string> names;
    // The five files were written before the journal was made, so they do not count as changes.
    ASSERT_TRUE(journal->TakeChanges(names));
    EXPECT_TRUE(names.empty());

    struct Step {
        const char* what;
        std::function<void()> change;
        std::unordered_set<std::string> named;
    } steps[] = {
        {"created", [&] { Write("new.reminder"); }, {"new.reminder"}},
        {"written", [&] { Write("edited.reminder", "longer text"); }, {"edited.reminder"}},
        {"removed", [&] { fs::remove(folder + "/gone.reminder"); }, {"gone.reminder"}},
        {"renamed within",
         [&] { fs::rename(folder + "/renamed.reminder", folder + "/other.reminder"); },
         {"renamed.reminder", "other.reminder"}},
        {"replaced by a rename from outside",
         [&] {
             // Written outside the watched folder, so only the target name is expected and not
             // "tmp".
             std::ofstream(root + "/tmp", std::ios::binary) << "y";
             fs::rename(root + "/tmp", folder + "/kept.reminder");
         },
         {"kept.reminder"}},
        {"moved out",
         [&] { fs::rename(folder + "/other.reminder", root + "/out"); },
         {"other.reminder"}},
        {"access changed",
         [&] { chmod((folder + "/moded.reminder").c_str(), 0600); },
         {"moded.reminder"}},
        {"nothing", [] {}, {}},
    };
    // The steps build on each other: "other.reminder" exists only after the fourth one. `names` is
    // not cleared in between, so TakeChanges has to replace its contents; otherwise "new.reminder"
    // would still be there in the second step.
    for (const Step& step : steps) {
        step.change();
        ASSERT_TRUE(journal->TakeChanges(names)) << step.what;
        EXPECT_EQ(names, step.named) << step.what;
    }
}

// Lost events and a replaced folder never pass for "nothing changed".
TEST_F(FolderJournalTest, CannotVouchAfterLostEventsOrAReplacedFolder) {
    auto journal = platform::MakeFolderJournal(folder);
    std::unordered_set<std::string> names;
    ASSERT_TRUE(journal->TakeChanges(names));

    // More events than the kernel queues (16384 by default).
    int limit = 16384;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
    // With a limit of 16384 this writes 8194 files, so two events for each, 16388 in all, are
    // enough to overflow the queue.
    for (int i = 0; i <= limit / 2 + 1; ++i) {
        Write("f" + std::to_string(i));
    }
    EXPECT_FALSE(journal->TakeChanges(names));
    EXPECT_TRUE(names.empty());
    Write("after.reminder");
    ASSERT_TRUE(journal->TakeChanges(names));
    EXPECT_EQ(names, std::unordered_set<std::string>{"after.reminder"});

    // An inotify watch stays with the directory it was set on, not with its path. The journal must
    // therefore notice that the path now leads to another folder, and watch that one from the next
    // call on.
    fs::rename(folder, root + "/old");
    fs::create_directory(folder);
    Write("in the new folder");
    EXPECT_FALSE(journal->TakeChanges(names));
    Write("then.reminder");
    ASSERT_TRUE(journal->TakeChanges(names));
    EXPECT_EQ(names, std::unordered_set<std::string>{"then.reminder"});
}

TEST_F(FolderJournalTest, AMissingFolderIsWatchedOnceItExists) {
    fs::remove(folder);
    auto journal = platform::MakeFolderJournal(folder);
    std::unordered_set<std::string> names;
    EXPECT_FALSE(journal->TakeChanges(names));
    fs::create_directory(folder);
    // Still false although the folder exists now: files could have come into it before the watch
    // began. Only changes after this call can be named.
    EXPECT_FALSE(journal->TakeChanges(names));
    Write("first.reminder");
    ASSERT_TRUE(journal->TakeChanges(names));
    EXPECT_EQ(names, std::unordered_set<std::string>{"first.reminder"});
}

} // namespace
