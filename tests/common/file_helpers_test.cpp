/*
 * Exercises the file helpers against real files: replacing a file whole, matching names without
 * regard to case, listing a folder, reading regular files under a size limit, turning text into a
 * single file name and appending to the boot log. Most tests build what they need in their own
 * TempFolder and then compare contents, entry kinds or errno values. The name tests work on
 * strings alone. The boot log keeps its path between calls, so its steps depend on their order.
 */
#include "common/atomic_file.h"
#include "common/boot_log.h"
#include "common/directory_listing.h"
#include "common/path_case.h"
#include "common/regular_file.h"
#include "tests/support/fifo_guard.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>

using namespace mornbell;

namespace {

TEST(AtomicFile, ReplacesWholeAndLeavesNoTemporaryFile) {
    test::TempFolder folder;
    std::string path = folder / "record.dat";
    // The explicit length 7 keeps the zero byte and what follows it; a plain literal would end at
    // "one".
    ASSERT_TRUE(WriteFileAtomically(path, std::string("one\0two", 7)));
    EXPECT_EQ(test::FileText(path), std::string("one\0two", 7));
    ASSERT_TRUE(WriteFileAtomically(path, "second"));
    EXPECT_EQ(test::FileText(path), "second");
    size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(folder.Path())) {
        (void)e;
        ++files;
    }
    // A temporary file left beside the record would make this 2.
    EXPECT_EQ(files, 1u);
}

TEST(AtomicFile, FailureKeepsTheOldFile) {
    // Permission bits do not stop root, so the write below would succeed and the test would fail
    // for no real reason.
    if (geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only folders";
    }
    test::TempFolder folder;
    std::string path = folder / "record.dat";
    ASSERT_TRUE(WriteFileAtomically(path, "old"));
    // Without write permission on the folder no new entry can be made in it. The record itself
    // stays writable, so this failure depends on the folder's mode and not on the file's.
    chmod(folder.Path().c_str(), 0500);
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(path, "new", &error));
    EXPECT_FALSE(error.empty());
    // Gives the folder back its write permission, so that its entries can be removed again.
    chmod(folder.Path().c_str(), 0700);
    EXPECT_EQ(test::FileText(path), "old");
}

TEST(AtomicFile, MissingFolderIsAnError) {
    std::string error;
    EXPECT_FALSE(WriteFileAtomically("/nonexistent-folder/x", "a", &error));
    EXPECT_NE(error.find("/nonexistent-folder"), std::string::npos);
}

TEST(PathCase, NamesMatchWithoutRegardToCase) {
    test::TempFolder folder;
    std::filesystem::create_directory(folder / "HTML_files");
    EXPECT_EQ(ResolveName(folder.Path(), "html_files"), folder / "HTML_files");
    EXPECT_EQ(ResolveName(folder.Path(), "HTML_files"), folder / "HTML_files");
    // A name that matches no entry comes back as given, which lets a caller create it.
    EXPECT_EQ(ResolveName(folder.Path(), "New"), folder / "New");
    std::filesystem::create_directory(folder / "HTML_files/Sub");
    // Each component is matched in turn, and the trailing slash is kept.
    EXPECT_EQ(ResolvePath(folder.Path(), "html_FILES/sub/"), folder / "HTML_files/Sub/");
}

TEST(DirectoryListing, GivesEachEntryItsKind) {
    test::TempFolder folder;
    std::ofstream(folder / "plain.txt") << "x";
    std::filesystem::create_directory(folder / "sub");
    ASSERT_TRUE(test::MakeFifo(folder / "pipe"));
    std::filesystem::create_symlink(folder / "plain.txt", folder / "to_plain");
    std::filesystem::create_symlink(folder / "sub", folder / "to_sub");
    // The other two links take the kind of their target; this one has no target, so it counts as
    // Other.
    std::filesystem::create_symlink(folder / "gone", folder / "dangling");
    DirectoryListing listing = ListDirectory(folder.Path());
    EXPECT_EQ(listing.error, 0);
    std::map<std::string, EntryKind> kinds;
    for (const DirectoryEntry& e : listing.entries) {
        kinds[e.name] = e.kind;
    }
    // Comparing whole maps also fails on an entry that is missing or one that should not be there.
    EXPECT_EQ(kinds, (std::map<std::string, EntryKind>{{"plain.txt", EntryKind::RegularFile},
                                                       {"sub", EntryKind::Folder},
                                                       {"pipe", EntryKind::Other},
                                                       {"to_plain", EntryKind::RegularFile},
                                                       {"to_sub", EntryKind::Folder},
                                                       {"dangling", EntryKind::Other}}));
}

TEST(DirectoryListing, AFolderThatCannotBeListedIsAnError) {
    test::TempFolder folder;
    std::ofstream(folder / "file") << "x";
    DirectoryListing missing = ListDirectory(folder / "missing");
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_TRUE(missing.entries.empty());
    EXPECT_EQ(ListDirectory(folder / "file").error, ENOTDIR);
    EXPECT_EQ(ListDirectory(folder.Path()).entries.size(), 1u);
}

TEST(RegularFile, ReadsOnlyRegularFilesAndNeverWaits) {
    test::TempFolder folder;
    const std::string data("one\0two", 7);
    std::ofstream(folder / "plain", std::ios::binary) << data;
    std::filesystem::create_directory(folder / "sub");
    ASSERT_TRUE(test::MakeFifo(folder / "pipe"));
    // Old content shows that a read replaces the string and does not append to it.
    std::string bytes = "old";
    int error = 0;
    EXPECT_TRUE(ReadRegularFile(folder / "plain", bytes, 7));
    EXPECT_EQ(bytes, data);
    // The limit is inclusive: 7 bytes pass with a limit of 7 and fail with 6. The failure also
    // empties the string, so no part of the file is left in it.
    EXPECT_FALSE(ReadRegularFile(folder / "plain", bytes, 6, &error));
    EXPECT_EQ(error, EFBIG);
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(ReadRegularFile(folder / "sub", bytes, 100, &error));
    EXPECT_EQ(error, EISDIR);
    EXPECT_FALSE(ReadRegularFile(folder / "missing", bytes, 100, &error));
    EXPECT_EQ(error, ENOENT);
    // Starts as true so that the false expected below must come from the call.
    bool read = true;
    // A plain blocking open of a pipe for reading waits until a writer appears, so the read runs
    // under a guard that reports whether it came back by itself.
    EXPECT_TRUE(test::ReturnsWithoutWaitingOn(
        folder / "pipe", [&] { read = ReadRegularFile(folder / "pipe", bytes, 100, &error); }));
    EXPECT_FALSE(read);
    EXPECT_EQ(error, EINVAL);
}

struct SafeCase {
    const char* in;
    const char* out;
};

class SafeName : public ::testing::TestWithParam<SafeCase> {};

TEST_P(SafeName, StaysOneComponent) {
    std::string out = SafeFileComponent(GetParam().in);
    EXPECT_EQ(out, GetParam().out);
    EXPECT_EQ(out.find('/'), std::string::npos);
    EXPECT_NE(out, "..");
}

// The results fit replacing separators and control characters by '_' and then dropping leading
// dots: "../../x" becomes ".._.._x" and then "_.._x". A name with nothing left becomes "file". The
// literal with \x01 is split because the "c" after it would be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(Table, SafeName,
                         ::testing::Values(SafeCase{"report.pdf", "report.pdf"},
                                           SafeCase{"../../x", "_.._x"},
                                           SafeCase{"/etc/passwd", "_etc_passwd"},
                                           SafeCase{"..", "file"}, SafeCase{"", "file"},
                                           SafeCase{"a\nb\x01"
                                                    "c",
                                                    "a_b_c"},
                                           SafeCase{"C:\\win\\x.exe", "C:_win_x.exe"},
                                           SafeCase{".hidden", "hidden"}));

TEST(SafeName, LongNamesAreCutOnACharacterBoundary) {
    std::string name;
    for (int i = 0; i < 150; ++i) {
        name += "ż";
    }
    std::string out = SafeFileComponent(name);
    EXPECT_LE(out.size(), 200u);
    // Each "ż" takes two bytes in UTF-8, so an odd length would mean half a character at the end.
    EXPECT_EQ(out.size() % 2, 0u);
}

TEST(SafeName, LongNamesKeepTheirExtension) {
    std::string polish;
    for (int i = 0; i < 150; ++i) {
        polish += "ż";
    }
    // The limit of 200 bytes includes the extension: 196 + 4 for ".pdf", and 192 + 8 for ".żółw",
    // whose three Polish letters take two bytes each. In the third case 196 bytes would split a
    // "ż" after the leading "a", so the stem stops at 1 + 194.
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {std::string(300, 'a') + ".pdf", std::string(196, 'a') + ".pdf"},
        {polish + ".txt", polish.substr(0, 196) + ".txt"},
        {"a" + polish + ".pdf", "a" + polish.substr(0, 194) + ".pdf"}, // 199 bytes
        {std::string(300, 'a') + ".żółw", std::string(192, 'a') + ".żółw"},
        // An "extension" longer than any real one is cut like the rest.
        {"a." + std::string(300, 'c'), "a." + std::string(198, 'c')},
        {std::string(300, 'x'), std::string(200, 'x')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SafeFileComponent(c.in), c.out) << c.in;
    }
}

TEST(BootLog, CreatedOnlyWhenAskedAndAppended) {
    test::TempFolder folder;
    std::string log = folder / "boot.log";
    SetBootLogPath(log);
    BootLogStep("skipped", true, false);
    EXPECT_FALSE(FileExists(log));
    // The last argument lets a step create the log, and the second one ends the line. Once the
    // file exists, steps that may not create it still append, so "part" and " two" join into one
    // line.
    BootLogStep("Initialization...", true, true);
    BootLogStep("part", false, false);
    BootLogStep(" two", true, false);
    EXPECT_EQ(test::FileText(log), "Initialization...\r\npart two\r\n");
    SetBootLogPath("");
    BootLogStep("nowhere", true, true);
}

} // namespace
