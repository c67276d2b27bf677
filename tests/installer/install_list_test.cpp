/*
 * Exercises the list of installation folders, first as bytes and then as a file. Formatting and
 * parsing must be inverses for names the format can hold, and names with its own marks in them are
 * refused before they get in. Adding and removing compare folders as places on the disk and not as
 * text, the file goes with its last row, and several writers at once must not overwrite each
 * other's rows.
 */
#include "common/atomic_file.h"
#include "common/path_case.h"
#include "installer/install_list.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

using namespace mornbell;
using namespace mornbell::installer;

TEST(InstallList, KeepsEveryFolderHoweverManyAndLong) {
    std::vector<std::string> folders;
    for (int i = 0; i < 150; ++i) {
        // Every third name is over 300 characters long and the others are short; the trailing
        // number keeps all 150 distinct, so a cut or lost row shows in the comparison.
        folders.push_back("/home/u/" +
                          std::string(static_cast<size_t>(i % 3 == 0 ? 300 : 10), 'x') +
                          std::to_string(i));
    }
    std::string bytes = FormatInstallList(folders);
    EXPECT_TRUE(bytes.starts_with(kInstallListHeader));
    EXPECT_EQ(ParseInstallList(bytes), folders);
}

TEST(InstallList, ReadsTheBytesOfTheOldFormat) {
    // After the header each row is a question mark, the folder, an asterisk and CR LF. Without the
    // header, as in the last check, nothing is taken as a row.
    std::string bytes = std::string(kInstallListHeader) + "?/home/a/Mornbell*\r\n?/home/b/M*\r\n";
    EXPECT_EQ(ParseInstallList(bytes), (std::vector<std::string>{"/home/a/Mornbell", "/home/b/M"}));
    EXPECT_EQ(ParseInstallList("?/x"), std::vector<std::string>{});
}

TEST(InstallList, RefusesFoldersItCannotHold) {
    // These characters delimit the rows, so a folder containing one could not be read back as it
    // was written.
    for (const std::string bad : {"/a?b", "/a*b", "/a\rb", "/a\nb"}) {
        EXPECT_NE(InstallListProblem(bad), "") << bad;
    }
    EXPECT_EQ(InstallListProblem("/home/a b/$Mornbell%"), "");
}

TEST(InstallList, SameFolderIgnoresCaseSlashesAndLinks) {
    test::TempFolder tmp;
    mkdir((tmp / "Real").c_str(), 0700);
    symlink((tmp / "Real").c_str(), (tmp / "link").c_str());
    EXPECT_TRUE(SameFolder(tmp / "Real", tmp / "link/"));
    // Real/Mornbell does not exist, nor does x: the part that exists is matched on the disk, and
    // the rest still has to compare equal without case and dots.
    EXPECT_TRUE(SameFolder(tmp / "Real/Mornbell", tmp / "REAL/./x/../mornbell"));
    EXPECT_FALSE(SameFolder(tmp / "Real/Mornbell", tmp / "Real/Mornbell2"));
}

TEST(InstallList, AddAndRemoveKeepOthersAndDeleteTheLastFile) {
    test::TempFolder tmp;
    // The shared folder appears with the first installation.
    InstallListFile list(tmp / "shared/mornbell_uninstall.dat");
    std::string error;
    ASSERT_TRUE(list.Add("/home/u/A/Mornbell", error)) << error;
    ASSERT_TRUE(list.Add("/home/u/B/Mornbell", error));
    // Adding a folder already listed succeeds but adds no row, hence the count of 2 after three
    // calls.
    ASSERT_TRUE(list.Add("/HOME/U/a/mornbell/", error)) << "the same folder in other case";
    std::vector<std::string> folders;
    ASSERT_TRUE(list.Read(folders, error));
    EXPECT_EQ(folders.size(), 2u);
    EXPECT_FALSE(list.Add("/home/u/C?", error));
    // Starts at a value neither removal gives, so the 1 and the 0 below must have been written by
    // Remove.
    size_t remaining = 9;
    ASSERT_TRUE(list.Remove("/home/u/b/MORNBELL", remaining, error));
    EXPECT_EQ(remaining, 1u);
    ASSERT_TRUE(list.Read(folders, error));
    EXPECT_EQ(folders, std::vector<std::string>{"/home/u/A/Mornbell"});
    ASSERT_TRUE(list.Remove("/home/u/A/Mornbell", remaining, error));
    EXPECT_EQ(remaining, 0u);
    EXPECT_FALSE(FileExists(tmp / "shared/mornbell_uninstall.dat"));
}

TEST(InstallList, ConcurrentAddsLoseNoFolder) {
    test::TempFolder tmp;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&tmp, t] {
            // Each thread has its own object, so only what the class does around the shared file
            // can keep one read and rewrite from dropping another's row. The results of Add are
            // ignored here because a lost one shows in the count: 8 threads times 10 folders make
            // 80.
            InstallListFile list(tmp / "mornbell_uninstall.dat");
            std::string error;
            for (int i = 0; i < 10; ++i) {
                list.Add("/home/u/" + std::to_string(t) + "-" + std::to_string(i), error);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    std::vector<std::string> folders;
    std::string error;
    ASSERT_TRUE(InstallListFile(tmp / "mornbell_uninstall.dat").Read(folders, error));
    EXPECT_EQ(folders.size(), 80u);
}
