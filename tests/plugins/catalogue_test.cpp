/*
 * Checks how the text of a plug-in catalogue becomes records and what may be downloaded from it.
 * ParseCatalogue splits the body into records of four fields (name, size, file, digest); the table
 * tests feed it good and broken bodies. A broken structure fails the whole parse, while a bad size
 * or digest only marks its field, and DownloadRefusal later turns such a record away. The last
 * test covers the progress line and the rules for base addresses.
 */
#include "common/language_table.h"
#include "common/own_lines.h"
#include "plugins/catalogue.h"
#include "plugins/catalogue_client.h"

#include <gtest/gtest.h>

using namespace mornbell;
using namespace mornbell::plugins;

namespace {

// A SHA-256 digest written as hexadecimal has 64 digits, so this one has the right form without
// belonging to any file.
const std::string kDigest(64, 'a');

TEST(Catalogue, RecordsAndLineEnds) {
    struct Case {
        const char* what;
        std::string body;
        bool ok;
        size_t records;
    } cases[] = {
        {"two records",
         "A\r\n10\r\na.so\r\nsha256=" + kDigest + "\r\n\r\nB\r\n20\r\nb.so\r\nx\r\n\r\n", true, 2},
        {"last without its empty line", "A\r\n10\r\na.so\r\nx\r\n", true, 1},
        {"bare line feeds", "A\n10\na.so\nx\n\nB\n2\nb.so\ny\n", true, 2},
        {"empty body", "", true, 0},
        {"field 4 without a line end", "A\r\n10\r\na.so\r\nx", false, 0},
        {"no line end at all", "just text", false, 0},
        {"second record cut", "A\r\n10\r\na.so\r\nx\r\n\r\nB\r\n", false, 0},
        {"field over the limit",
         std::string(kMaxCatalogueField + 1, 'n') + "\r\n1\r\na.so\r\nx\r\n", false, 0},
    };
    // A failed parse must also return no records: in "second record cut" the complete first record
    // is dropped too.
    for (const Case& c : cases) {
        CatalogueParse p = ParseCatalogue(c.body);
        EXPECT_EQ(p.ok, c.ok) << c.what;
        EXPECT_EQ(p.records.size(), c.records) << c.what;
    }
    CatalogueParse p = ParseCatalogue(cases[0].body);
    EXPECT_EQ(p.records[0].name, "A");
    EXPECT_EQ(p.records[0].size, 10);
    EXPECT_EQ(p.records[0].file, "a.so");
    EXPECT_EQ(p.records[0].sha256, kDigest);
    EXPECT_EQ(p.records[1].sha256, "");

    std::string many;
    // The loop runs to and including the limit, so the body holds one record too many and must be
    // refused.
    for (size_t i = 0; i <= kMaxCatalogueRecords; ++i) {
        many += "n\r\n1\r\nf.so\r\nx\r\n\r\n";
    }
    EXPECT_FALSE(ParseCatalogue(many).ok);
}

TEST(Catalogue, SizesAndDigests) {
    struct Case {
        std::string size;
        int64_t value;
    } sizes[] = {{"0", 0}, {"123", 123}, {"12a", -1}, {"", -1}, {"-5", -1}, {"99999999999999", -1}};
    // A size that is not plain digits, or is too large, gives -1 and leaves the parse successful.
    // Zero stays a real size, so -1 can mark an unusable one.
    for (const Case& c : sizes) {
        CatalogueParse p = ParseCatalogue("A\r\n" + c.size + "\r\na.so\r\nx\r\n");
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.records[0].size, c.value) << c.size;
    }
    std::string upper(64, 'F');
    struct Digest {
        std::string field;
        std::string sha;
    } digests[] = {
        {"sha256=" + kDigest, kDigest},      {"v1; sha256=" + upper, std::string(64, 'f')},
        {"sha256=" + kDigest.substr(1), ""}, {"sha256=" + kDigest + "0", ""},
        {"xsha256=" + kDigest, ""},          {"sha256=" + std::string(63, 'a') + "g", ""},
    };
    // The digest is found after other text, as in "v1; sha256=", and is put in lower case. With 63
    // or 65 digits, a "g" among them, or a letter right before "sha256", the result is an empty
    // digest.
    for (const Digest& d : digests) {
        CatalogueParse p = ParseCatalogue("A\r\n1\r\na.so\r\n" + d.field + "\r\n");
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.records[0].sha256, d.sha) << d.field;
    }
}

TEST(Catalogue, OnlyPlainNamesAreDownloadable) {
    struct Case {
        const char* file;
        bool plain;
    } cases[] = {{"Chores.so", true},  {"Chores.tar.gz", true}, {"a-b_c.1.so", true},
                 {"../x.so", false},   {".x.so", false},        {"a/b.so", false},
                 {"/tmp/x.so", false}, {"x.exe", false},        {".so", false},
                 {"a b.so", false},    {"x.so\r", false},       {"", false},
                 {"x\\y.so", false},   {"x.tar", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(IsPlainPluginFileName(c.file), c.plain) << c.file;
    }
    EXPECT_EQ(PluginBaseName("Chores.tar.gz"), "Chores");
    // Size and digest are good here, so the refusal can only come from the file name. With a plain
    // name the refusal is empty, and clearing the digest then brings the other message.
    CatalogueRecord r;
    r.file = "../x.so";
    r.size = 1;
    r.sha256 = kDigest;
    EXPECT_EQ(DownloadRefusal(r), OwnText(kLinePluginBadFileName, {"../x.so"}));
    r.file = "x.so";
    EXPECT_EQ(DownloadRefusal(r), "");
    r.sha256.clear();
    EXPECT_EQ(DownloadRefusal(r), OwnText(kLinePluginNoDigest));
}

TEST(Catalogue, RateWithoutElapsedTimeAndBaseAddresses) {
    std::string english = std::string(std::getenv("MORNBELL_SOURCE_DIR")) + "/data/English.lan";
    LanguageLine(0, 1, english.c_str());
    // With no time elapsed the rate is shown as 0.0 instead of being divided by zero. Over 2.0
    // seconds, 2048 bytes are 1024 a second, shown as 1.0.
    EXPECT_EQ(ProgressText(2048, 0.0), "Read 2048 bytes (0.0 Kb/s)");
    EXPECT_EQ(ProgressText(2048, 2.0), "Read 2048 bytes (1.0 Kb/s)");
    EXPECT_TRUE(AcceptableBaseUrl("https://example.org/plugins"));
    EXPECT_FALSE(AcceptableBaseUrl("http://example.org/plugins/"));
    EXPECT_FALSE(AcceptableBaseUrl("https://"));
    EXPECT_FALSE(AcceptableBaseUrl("https://a b/"));
    EXPECT_EQ(NormalisedBaseUrl("https://e.org/p"), "https://e.org/p/");
    LanguageLine(0, 2, nullptr);
}

} // namespace
