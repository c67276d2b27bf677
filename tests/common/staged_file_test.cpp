// The file written while a download arrives: invisible until committed,
// gone without a trace when not, and the old file whole on every failure.
#include "common/atomic_file.h"
#include "common/byte_followers.h"
#include "common/hex_text.h"
#include "common/staged_file.h"
#include "common/staged_sha256.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>

using namespace mornbell;

namespace {

// The generator is seeded, so the same arguments give the same bytes and a failing run can be
// repeated. Each byte is the low eight bits of one number drawn, so zero bytes occur as well.
std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string out(n, '\0');
    for (char& c : out) {
        c = static_cast<char>(gen());
    }
    return out;
}

TEST(StagedFile, TakesItsNameOnlyWhenCommitted) {
    test::TempFolder folder;
    ASSERT_TRUE(WriteFileAtomically(folder / "help.html", "old"));
    std::string body = RandomBytes(3u << 20, 1); // past several writeback stretches
    StagedFile f;
    ASSERT_TRUE(f.Open(folder.Path(), ".help-"));
    ASSERT_TRUE(f.Write(body.data(), body.size() / 2));
    // Continues where the first half ended; subtracting instead of halving again also covers an
    // odd size.
    ASSERT_TRUE(f.Write(body.data() + body.size() / 2, body.size() - body.size() / 2));
    EXPECT_EQ(test::FileNames(folder.Path()), std::set<std::string>{"help.html"})
        << "nothing new is seen while it is written";
    EXPECT_EQ(test::FileText(folder / "help.html"), "old");
    std::string error;
    ASSERT_TRUE(f.Commit("help.html", 0644, error)) << error;
    EXPECT_EQ(test::FileText(folder / "help.html"), body);
    // The old name now holds the new content, and no second name is left from the staging.
    EXPECT_EQ(test::FileNames(folder.Path()), std::set<std::string>{"help.html"});
    struct stat st {};
    ASSERT_EQ(stat((folder / "help.html").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(StagedFile, ADroppedFileLeavesTheFolderAsItWas) {
    test::TempFolder folder;
    ASSERT_TRUE(WriteFileAtomically(folder / "help.html", "old"));
    {
        StagedFile f;
        ASSERT_TRUE(f.Open(folder.Path(), ".help-"));
        std::string body = RandomBytes(2u << 20, 2);
        ASSERT_TRUE(f.Write(body.data(), body.size()));
    } // dropped without a commit, as a refused or cancelled download is
    StagedFile g;
    ASSERT_TRUE(g.Open(folder.Path(), ".help-"));
    ASSERT_TRUE(g.Write("x", 1));
    // Gives the file up explicitly, where the block above relied on the destructor. Both must
    // leave the same listing.
    g.Discard();
    EXPECT_FALSE(g.IsOpen());
    EXPECT_EQ(test::FileNames(folder.Path()), std::set<std::string>{"help.html"});
    EXPECT_EQ(test::FileText(folder / "help.html"), "old");
}

TEST(StagedFile, AFailedRenameKeepsTheOldNameAndLeavesNoHiddenFile) {
    test::TempFolder folder;
    // A folder in the way: the rename fails after the file got its hidden
    // name, which must go again.
    std::filesystem::create_directory(folder / "help.html");
    // The folder in the way has content, so the last check can show that the failed commit did not
    // disturb it.
    std::filesystem::create_directory(folder / "help.html/inside");
    StagedFile f;
    ASSERT_TRUE(f.Open(folder.Path(), ".help-"));
    ASSERT_TRUE(f.Write("new", 3));
    std::string error;
    EXPECT_FALSE(f.Commit("help.html", 0644, error));
    EXPECT_NE(error.find("help.html"), std::string::npos) << error;
    EXPECT_EQ(test::FileNames(folder.Path()), std::set<std::string>{"help.html"});
    EXPECT_TRUE(std::filesystem::is_directory(folder / "help.html/inside"));
}

TEST(StagedFile, AMissingFolderIsRefused) {
    test::TempFolder folder;
    StagedFile f;
    // After a failed Open the object stays closed, and later writes and commits report failure
    // too.
    EXPECT_FALSE(f.Open(folder / "missing", ".help-"));
    EXPECT_FALSE(f.IsOpen());
    EXPECT_FALSE(f.Write("x", 1));
    std::string error;
    EXPECT_FALSE(f.Commit("help.html", 0644, error));
}

TEST(StagedFile, WrittenBytesReadBackAsTheyWere) {
    test::TempFolder folder;
    std::string body = RandomBytes((1u << 20) + 7, 5);
    StagedFile f;
    ASSERT_TRUE(f.Open(folder.Path(), ".help-"));
    ASSERT_TRUE(f.Write(body.data(), body.size()));
    std::string back(100, '\0');
    // The file is 7 bytes longer than this offset, so of the 100 bytes asked for only 7 arrive. A
    // short read at the end is no error.
    ASSERT_EQ(f.ReadAt(1 << 20, back.data(), back.size()), 7);
    EXPECT_EQ(back.substr(0, 7), body.substr(1 << 20));
    std::string_view mapped;
    // The view must cover everything written so far, and the commit below must still work after
    // the reading and mapping.
    ASSERT_TRUE(f.Map(mapped));
    EXPECT_TRUE(mapped == body);
    std::string error;
    ASSERT_TRUE(f.Commit("help.html", 0644, error)) << error;
    EXPECT_EQ(test::FileText(folder / "help.html"), body);
}

// Every follower is given every byte once and in order, in stretches that
// join up, however the producer makes them ready.
TEST(ByteFollowers, EveryFollowerSeesEveryStretchInOrder) {
    const size_t total = (5u << 20) + 12345;
    for (unsigned seed : {1u, 2u}) {
        SCOPED_TRACE(seed);
        // ends holds the offset at which each follower's next stretch must begin. A gap, a repeat
        // or an empty stretch turns joined false for good.
        size_t ends[2] = {0, 0};
        bool joined[2] = {true, true};
        auto follower = [&](int i) {
            // The index is captured by value because the parameter is gone once follower returns;
            // the two arrays outlive the followers and can be captured by reference.
            return [&, i](size_t offset, size_t size) {
                joined[i] = joined[i] && offset == ends[i] && size > 0;
                ends[i] = offset + size;
            };
        };
        ByteFollowers followers({follower(0), follower(1)});
        std::mt19937 gen(seed);
        for (size_t ready = 0; ready < total;) {
            // Publish takes the running total, not the size of the step. Steps are 1 to 70000
            // bytes for seed 1 and 1 to 300 for seed 2, and std::min makes the last one end
            // exactly at total.
            ready = std::min(total, ready + 1 + gen() % (seed == 1 ? 70000 : 300));
            followers.Publish(ready);
        }
        // The results are read only after Finish, when the followers have been given everything.
        followers.Finish();
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(joined[i]) << i;
            EXPECT_EQ(ends[i], total) << i;
        }
    }
}

TEST(ByteFollowers, NothingReadyEndsTheFollowers) {
    int calls = 0;
    ByteFollowers followers({[&calls](size_t, size_t) { ++calls; }});
    // A total of zero must not lead to a call with an empty stretch, and a second Finish must do
    // no harm.
    followers.Publish(0);
    followers.Finish();
    followers.Finish();
    EXPECT_EQ(calls, 0);
}

} // namespace

namespace {

std::string LibraryDigest(const std::string& bytes) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    // Hashes everything in one call and sets n to the digest's length, 32 bytes for SHA-256.
    EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_sha256(), nullptr);
    return HexOf(d, n);
}

// The digest worked out behind the writer equals the library's of the
// whole, for pieces of every kind of size; a settled file has a hidden name
// the caller puts in place, and that name goes when it does not.
TEST(StagedSha256, HashesWhatWasWrittenAndASettledFileIsPlacedByItsCaller) {
    test::TempFolder folder;
    std::string body = RandomBytes((5u << 20) + 17, 3);
    StagedFile f;
    ASSERT_TRUE(f.Open(folder.Path(), ".download-"));
    // Declared after the file it was built from, so it is destroyed before that file.
    StagedSha256 digest(f);
    std::mt19937 random(5);
    for (size_t done = 0; done < body.size();) {
        size_t n = std::min<size_t>(body.size() - done, 1 + random() % 70000);
        ASSERT_TRUE(f.Write(body.data() + done, n));
        // Called only once the write has succeeded, so the digest is told of bytes that are
        // already in the file.
        digest.Publish();
        done += n;
    }
    EXPECT_EQ(digest.Finish(), LibraryDigest(body));
    std::string path;
    std::string error;
    // Settle gives the file a hidden name in the same folder and returns its path, leaving the
    // final name to the caller.
    ASSERT_TRUE(f.Settle(0644, path, error)) << error;
    EXPECT_EQ(path.substr(0, path.rfind('/')), folder.Path());
    EXPECT_TRUE(path.substr(path.rfind('/') + 1).starts_with(".download-"));
    // A hard link is a second name for the same file, so Discard can remove the hidden name while
    // the content and its mode live on under this one.
    ASSERT_EQ(link(path.c_str(), (folder / "Big.so").c_str()), 0);
    f.Discard();
    EXPECT_EQ(test::FileNames(folder.Path()), std::set<std::string>{"Big.so"})
        << "the hidden name goes with the file";
    EXPECT_EQ(test::FileText(folder / "Big.so"), body);
    struct stat st {};
    ASSERT_EQ(stat((folder / "Big.so").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    StagedFile empty;
    ASSERT_TRUE(empty.Open(folder.Path(), ".download-"));
    StagedSha256 none(empty);
    // With nothing written or published, the result must be the digest of zero bytes.
    EXPECT_EQ(none.Finish(), LibraryDigest(""));
}

} // namespace
