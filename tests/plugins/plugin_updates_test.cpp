// Which catalogue records are newer builds of installed libraries, the
// digests of installed files, and an update download that the comparison
// refuses before anything is fetched.
#include "common/own_lines.h"
#include "common/settings_key.h"
#include "plugins/catalogue_client.h"
#include "plugins/plugin_updates.h"
#include "tests/support/temp_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace mornbell;
using namespace mornbell::plugins;

namespace {

// SHA-256 digests are written as 64 hex digits; these are three well-formed ones that differ.
const std::string kA(64, 'a');
const std::string kB(64, 'b');
const std::string kC(64, 'c');

CatalogueRecord Record(std::string file, std::string sha256, std::string name = "P") {
    CatalogueRecord r;
    r.name = std::move(name);
    r.file = std::move(file);
    r.size = 10;
    r.sha256 = std::move(sha256);
    return r;
}

TEST(PluginUpdates, ComparisonTable) {
    // A bare library is compared by its own digest, an archive by the digest of what delivered the
    // library. For Chores.tar.gz with kC against a library delivered by kB the two differ, so an
    // update is expected; with kB on both sides there is none.
    struct Case {
        const char* what;
        std::vector<CatalogueRecord> records;
        // An entry is the file, the digest of its bytes, and the digest of what delivered it,
        // empty when that is unknown.
        std::vector<InstalledLibrary> installed;
        std::vector<std::string> updates; // "file->library" in catalogue order
    } cases[] = {
        {"same digest", {Record("Every.so", kA)}, {{"Every.so", kA, ""}}, {}},
        {"other digest", {Record("Every.so", kB)}, {{"Every.so", kA, ""}}, {"Every.so->Every.so"}},
        {"record without a digest", {Record("Every.so", "")}, {{"Every.so", kA, ""}}, {}},
        {"not installed", {Record("Other.so", kB)}, {{"Every.so", kA, ""}}, {}},
        {"nothing installed", {Record("Every.so", kB)}, {}, {}},
        {"installed library unreadable", {Record("Every.so", kB)}, {{"Every.so", "", ""}}, {}},
        {"name matched without regard to case",
         {Record("EVERY.so", kB)},
         {{"every.so", kA, ""}},
         {"EVERY.so->every.so"}},
        {"exact name before another case",
         {Record("Every.so", kB)},
         {{"EVERY.so", kB, ""}, {"Every.so", kA, ""}},
         {"Every.so->Every.so"}},
        // An archive's digest is the archive's: only what delivered the
        // library tells whether it is this build.
        {"archive that delivered the library",
         {Record("Chores.tar.gz", kB)},
         {{"Chores.so", kA, kB}},
         {}},
        {"archive of another build",
         {Record("Chores.tar.gz", kC)},
         {{"Chores.so", kA, kB}},
         {"Chores.tar.gz->Chores.so"}},
        {"archive, library of unknown origin",
         {Record("Chores.tar.gz", kB)},
         {{"Chores.so", kA, ""}},
         {"Chores.tar.gz->Chores.so"}},
        {"archive whose digest happens to be the library's",
         {Record("Chores.tar.gz", kA)},
         {{"Chores.so", kA, ""}},
         {"Chores.tar.gz->Chores.so"}},
        {"some record is the installed build",
         {Record("Every.tar.gz", kB), Record("Every.so", kA)},
         {{"Every.so", kA, ""}},
         {}},
        {"two other builds: one update, the first",
         {Record("Every.so", kB), Record("Every.tar.gz", kC)},
         {{"Every.so", kA, ""}},
         {"Every.so->Every.so"}},
        {"hostile: parent folder", {Record("../Every.so", kB)}, {{"Every.so", kA, ""}}, {}},
        {"hostile: path", {Record("x/../Every.so", kB)}, {{"Every.so", kA, ""}}, {}},
        {"hostile: absolute", {Record("/tmp/Every.so", kB)}, {{"Every.so", kA, ""}}, {}},
        {"hostile: hidden", {Record(".Every.so", kB)}, {{".Every.so", kA, ""}}, {}},
        {"hostile: line end", {Record("Every.so\r", kB)}, {{"Every.so", kA, ""}}, {}},
        {"hostile: not a library", {Record("Every.exe", kB)}, {{"Every.so", kA, ""}}, {}},
        {"hostile: bare suffix", {Record(".so", kB)}, {{".so", kA, ""}}, {}},
    };
    // The whole vector is compared, so an extra update, a missing one or a different order fails
    // the case named by `what`.
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (const PluginUpdate& u : FindPluginUpdates(c.records, c.installed)) {
            got.push_back(u.file + "->" + u.library);
        }
        EXPECT_EQ(got, c.updates) << c.what;
    }
    // The table compares only file and library; here the remaining fields are checked, with the
    // installed digest kept apart from the catalogue's.
    std::vector<PluginUpdate> u =
        FindPluginUpdates({Record("Every.so", kB, "Every plug-in")}, {{"Every.so", kA, ""}});
    ASSERT_EQ(u.size(), 1u);
    EXPECT_EQ(u[0].name, "Every plug-in");
    EXPECT_EQ(u[0].installedSha256, kA);
    EXPECT_EQ(u[0].catalogueSha256, kB);
}

TEST(PluginUpdates, NamesForAMessageStayWithinTheirLimit) {
    std::vector<PluginUpdate> updates;
    EXPECT_EQ(UpdateNames(updates, 100), "");
    updates.push_back({"Chores", "Chores.so", "Chores.so", kA, kB});
    // With no name the file name stands in, which gives "Bare.so" in the joined text.
    updates.push_back({"", "Bare.so", "Bare.so", kA, kB});
    EXPECT_EQ(UpdateNames(updates, 100), "Chores, Bare.so");
    // An added entry takes at least 16 characters and a separator, so 200 of them run past 3000
    // and the limit of 1000 must cut the list.
    for (int i = 0; i < 200; ++i) {
        updates.push_back({"Plug-in number " + std::to_string(i), "x.so", "x.so", kA, kB});
    }
    std::string names = UpdateNames(updates, 1000);
    EXPECT_LE(names.size(), 1000u);
    EXPECT_EQ(names.substr(names.size() - 5), ", ...");
    // Three bytes leave room for the dots and nothing else.
    EXPECT_EQ(UpdateNames(updates, 3), "...");
}

// Gives each test an empty Plugins folder and its own settings store, so that neither files nor
// settings pass from one test to the next.
class InstalledFolder : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(plugins); }
    void Write(const std::string& file, const std::string& bytes) {
        // An existing file is truncated, so a second Write replaces the contents in place.
        std::ofstream(plugins + "/" + file, std::ios::binary) << bytes;
    }

    test::TempSettingsStore store;
    test::TempFolder dir;
    // Initialised from `dir`, so it has to be declared after it.
    std::string plugins = dir / "Plugins";
};

TEST_F(InstalledFolder, DigestsOfRegularFilesOnly) {
    Write("abc.so", "abc");
    EXPECT_EQ(FileSha256(plugins + "/abc.so"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    Write("empty.so", "");
    // No bytes still have a digest, the standard SHA-256 value for empty input; an empty string is
    // kept for files that could not be hashed.
    EXPECT_EQ(FileSha256(plugins + "/empty.so"),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    ASSERT_EQ(symlink((plugins + "/abc.so").c_str(), (plugins + "/link.so").c_str()), 0);
    EXPECT_EQ(FileSha256(plugins + "/link.so"), "") << "no link is followed";
    ASSERT_EQ(mkfifo((plugins + "/fifo.so").c_str(), 0600), 0);
    EXPECT_EQ(FileSha256(plugins + "/fifo.so"), "") << "refused without waiting for a writer";
    EXPECT_EQ(FileSha256(plugins + "/missing.so"), "");

    // A linked library is listed (the collection loads it) without a
    // digest, so no update ever replaces what the link points at.
    std::vector<InstalledLibrary> list = InstalledLibraries(plugins);
    // abc.so, empty.so and link.so remain, in name order, which puts the link at index 2.
    ASSERT_EQ(list.size(), 3u) << "the FIFO is no library";
    EXPECT_EQ(list[0].file, "abc.so");
    EXPECT_EQ(list[2].file, "link.so");
    EXPECT_EQ(list[2].sha256, "");
    // The record does carry a digest, yet an installed entry without one gives nothing to compare
    // and yields no update.
    EXPECT_TRUE(FindPluginUpdates({Record("link.so", kB)}, list).empty());
}

TEST_F(InstalledFolder, WhatDeliveredALibraryCountsWhileItIsUnchanged) {
    Write("Chores.so", "abc");
    const std::string sha = FileSha256(plugins + "/Chores.so");
    // Stores the archive's digest together with the digest of the library it delivered; the second
    // one later tells whether the file is still that library.
    ASSERT_TRUE(RememberDelivery("Chores.so", kB, sha));
    EXPECT_EQ(InstalledLibraryAt(plugins, "Chores.so").deliveredBy, kB);
    // Same length, one byte changed: the file's digest no longer equals the remembered one, so the
    // archive's digest is withheld.
    Write("Chores.so", "abd");
    EXPECT_EQ(InstalledLibraryAt(plugins, "Chores.so").deliveredBy, "")
        << "replaced by hand: the archive no longer tells";
    // The library digest is current here, so the malformed archive digest alone makes the answer
    // empty, although the call that stores it succeeds.
    ASSERT_TRUE(RememberDelivery("Chores.so", "not hex", FileSha256(plugins + "/Chores.so")));
    EXPECT_EQ(InstalledLibraryAt(plugins, "Chores.so").deliveredBy, "");
    ForgetDelivery("Chores.so");
    EXPECT_EQ(InstalledLibraryAt(plugins, "Chores.so").deliveredBy, "");
}

// The same build installed, or an update not asked for: refused before a
// connection is made (the address leads nowhere).
TEST_F(InstalledFolder, InstalledBuildIsRefusedBeforeAnythingIsFetched) {
    Write("Every.so", "abc");
    const std::string sha = FileSha256(plugins + "/Every.so");
    HttpSettings s;
    // A connection attempt is bound to fail here, so connectionError shows whether a call got as
    // far as the network.
    s.baseUrl = "https://127.0.0.1:1/";
    s.connectTimeoutSeconds = 1;
    CatalogueRecord same = Record("Every.so", sha);
    // Matches the three bytes of "abc", so digest and size both agree with the installed file.
    same.size = 3;
    DownloadResult r = DownloadPlugin(s, same, plugins + "/", {}, nullptr, nullptr,
                                      IfInstalled::ReplaceOtherBuild);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.alreadyInstalled);
    EXPECT_FALSE(r.connectionError);
    CatalogueRecord other = Record("Every.so", kB);
    // Without the last argument a different digest is not enough: the installed file blocks the
    // download.
    r = DownloadPlugin(s, other, plugins + "/", {});
    EXPECT_TRUE(r.alreadyInstalled) << "an update only when asked for";
    r = DownloadPlugin(s, other, plugins + "/", {}, nullptr, nullptr,
                       IfInstalled::ReplaceOtherBuild);
    EXPECT_FALSE(r.alreadyInstalled) << "another build goes on to the download";
    EXPECT_TRUE(r.connectionError);
    // The update failed after it was allowed to start, so the old library must be intact and no
    // partial download may remain beside it.
    std::ifstream in(plugins + "/Every.so", std::ios::binary);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "abc");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(plugins),
                            std::filesystem::directory_iterator()),
              1)
        << "nothing left behind";
}

} // namespace
