/*
 * Covers the record of what an installation wrote: entries with place, size, digest and path are
 * turned into text and parsed back, and the parser turns down text that is damaged or points where
 * it may not. The last test compares such a record with files on the disk and counts the
 * differences.
 */
#include "common/sha256.h"
#include "installer/manifest.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

using namespace mornbell::installer;

TEST(Manifest, DigestIsSha256) {
    EXPECT_EQ(mornbell::Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Manifest, FormatsAndParsesOddPaths) {
    Manifest m;
    m.Add(EntryPlace::Inside, "Languages/English.lan", "lan");
    // The tab also separates the fields of a line, so the path comes back whole only if the format
    // escapes it, and with it the backslash.
    m.Add(EntryPlace::Outside, "/home/a b/\tx\\y.desktop", "entry");
    m.Add(EntryPlace::Shared, "/home/k/mornbell_uninstall", "prog");
    // Adding a path again replaces its entry in place: three entries remain, and the first has
    // size 4, for lan2 and not for lan.
    m.Add(EntryPlace::Inside, "Languages/English.lan", "lan2");
    Manifest back;
    ASSERT_TRUE(Manifest::Parse(m.Format(), back));
    ASSERT_EQ(back.Entries().size(), 3u);
    EXPECT_EQ(back.Entries()[0].size, 4u);
    EXPECT_EQ(back.Entries()[1].path, "/home/a b/\tx\\y.desktop");
    EXPECT_EQ(back.Entries()[2].place, EntryPlace::Shared);
}

TEST(Manifest, RefusesWhatIsNoManifest) {
    // A well-formed digest, so that a line using it is refused for the fault it is meant to show
    // and not for the digest.
    std::string sha(64, 'a');
    const std::string bad[] = {
        "",
        "Other manifest\n",
        "Mornbell manifest 1\ninside\t1\t" + sha + "\tx",             // cut
        "Mornbell manifest 1\ninside\t1\t" + sha + "\t../../etc/x\n", // climbs out
        "Mornbell manifest 1\ninside\t1\t" + sha + "\t/etc/passwd\n", // absolute inside
        "Mornbell manifest 1\noutside\t1\t" + sha + "\trelative\n",
        "Mornbell manifest 1\ninside\t-1\t" + sha + "\tx\n",
        "Mornbell manifest 1\ninside\t1\tABC\tx\n",
        "Mornbell manifest 1\nelsewhere\t1\t" + sha + "\tx\n",
    };
    for (const std::string& text : bad) {
        Manifest m;
        EXPECT_FALSE(Manifest::Parse(text, m)) << text;
    }
}

TEST(Manifest, CheckCountsMissingAndChangedFiles) {
    mornbell::test::TempFolder tmp;
    std::ofstream(tmp / "same") << "one";
    std::ofstream(tmp / "changed") << "two";
    Manifest m;
    m.Add(EntryPlace::Inside, "same", "one");
    // As long as the text on the disk, so the size matches and only the digest can tell the two
    // apart.
    m.Add(EntryPlace::Inside, "changed", "TWO");
    m.Add(EntryPlace::Inside, "gone", "x");
    symlink((tmp / "same").c_str(), (tmp / "link").c_str());
    m.Add(EntryPlace::Outside, tmp / "link", "one");
    ManifestCheck c = CheckManifest(m, tmp.Path());
    EXPECT_EQ(c.files, 4);
    EXPECT_EQ(c.changed, 1);
    // The two are gone, which was never written, and link, although reading through it would give
    // the expected bytes.
    EXPECT_EQ(c.missing, 2) << "a link is not the file that was written";
}
