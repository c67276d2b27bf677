// The file written while a download arrives: invisible until committed,
// gone without a trace when not, and the old file whole on every failure.
#include "common/arriving_body.h"
#include "common/atomic_file.h"
#include "common/staged_file.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <set>

using namespace mornbell;

namespace {

std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        names.insert(e.path().filename().string());
    }
    return names;
}

std::string Slurp(const std::string& path) {
    std::string bytes;
    ReadWholeFile(path, bytes);
    return bytes;
}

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
    ASSERT_TRUE(f.Write(body.data() + body.size() / 2, body.size() - body.size() / 2));
    EXPECT_EQ(Names(folder.Path()), std::set<std::string>{"help.html"})
        << "nothing new is seen while it is written";
    EXPECT_EQ(Slurp(folder / "help.html"), "old");
    std::string error;
    ASSERT_TRUE(f.Commit("help.html", 0644, error)) << error;
    EXPECT_EQ(Slurp(folder / "help.html"), body);
    EXPECT_EQ(Names(folder.Path()), std::set<std::string>{"help.html"});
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
    g.Discard();
    EXPECT_FALSE(g.IsOpen());
    EXPECT_EQ(Names(folder.Path()), std::set<std::string>{"help.html"});
    EXPECT_EQ(Slurp(folder / "help.html"), "old");
}

TEST(StagedFile, AFailedRenameKeepsTheOldNameAndLeavesNoHiddenFile) {
    test::TempFolder folder;
    // A folder in the way: the rename fails after the file got its hidden
    // name, which must go again.
    std::filesystem::create_directory(folder / "help.html");
    std::filesystem::create_directory(folder / "help.html/inside");
    StagedFile f;
    ASSERT_TRUE(f.Open(folder.Path(), ".help-"));
    ASSERT_TRUE(f.Write("new", 3));
    std::string error;
    EXPECT_FALSE(f.Commit("help.html", 0644, error));
    EXPECT_NE(error.find("help.html"), std::string::npos) << error;
    EXPECT_EQ(Names(folder.Path()), std::set<std::string>{"help.html"});
    EXPECT_TRUE(std::filesystem::is_directory(folder / "help.html/inside"));
}

TEST(StagedFile, AMissingFolderIsRefused) {
    test::TempFolder folder;
    StagedFile f;
    EXPECT_FALSE(f.Open(folder / "missing", ".help-"));
    EXPECT_FALSE(f.IsOpen());
    EXPECT_FALSE(f.Write("x", 1));
    std::string error;
    EXPECT_FALSE(f.Commit("help.html", 0644, error));
}

// Every follower sees every byte once and in order, whether the block was
// reserved to size, too small (it moves while the followers run) or not at
// all, and in pieces of any size.
TEST(ArrivingBody, FollowersSeeEveryByteInOrder) {
    const std::string body = RandomBytes((5u << 20) + 12345, 3);
    for (size_t reserve : {size_t{0}, size_t{4096}, body.size()}) {
        SCOPED_TRACE("reserved " + std::to_string(reserve));
        std::string first;
        std::string second;
        ArrivingBody arriving({[&first](const char* p, size_t n) { first.append(p, n); },
                               [&second](const char* p, size_t n) { second.append(p, n); }});
        if (reserve > 0) {
            ASSERT_TRUE(arriving.Reserve(reserve));
        }
        std::mt19937 gen(4);
        for (size_t at = 0; at < body.size();) {
            size_t n = std::min<size_t>(body.size() - at, 1 + gen() % 70000);
            ASSERT_TRUE(arriving.Append(body.data() + at, n));
            at += n;
        }
        arriving.Finish();
        EXPECT_TRUE(arriving.View() == body);
        EXPECT_TRUE(first == body);
        EXPECT_TRUE(second == body);
    }
}

TEST(ArrivingBody, AnEmptyBodyEndsTheFollowers) {
    int calls = 0;
    ArrivingBody arriving({[&calls](const char*, size_t) { ++calls; }});
    arriving.Finish();
    arriving.Finish();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(arriving.View().empty());
}

} // namespace
