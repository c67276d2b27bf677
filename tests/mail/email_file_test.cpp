/*
 * Checks the byte layout of stored mail files and how damaged ones are turned away. Each layout
 * case fills a CEmailFile, compares its serialized bytes with a fixture file, then reads that
 * fixture back and compares the fields, so writing and reading are tested separately against the
 * same bytes. The damage test starts from a valid record and shortens or alters it.
 */
#include "common/atomic_file.h"
#include "mail/email_file.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

using namespace mornbell;
using namespace mornbell::mail;

namespace {

struct LayoutCase {
    const char* file;
    bool spam;
    int32_t stored;
    std::string message;
    std::string name;
    std::string address;
};

// Holds each byte value including zero, so text handling that stops at a zero byte or alters high
// bytes would show.
std::string Bytes256(int times) {
    std::string s;
    for (int t = 0; t < times; ++t) {
        for (int i = 0; i < 256; ++i) {
            s += static_cast<char>(i);
        }
    }
    return s;
}

std::string Repeat(const std::string& piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) {
        s += piece;
    }
    return s;
}

class EmailFileLayout : public ::testing::TestWithParam<LayoutCase> {};

// The Python struct encoder in tests/fixtures wrote the same fields: our
// bytes must equal its bytes, and ours must read its file back.
TEST_P(EmailFileLayout, MatchesTheIndependentEncoder) {
    const LayoutCase& c = GetParam();
    std::string theirs;
    ASSERT_TRUE(ReadWholeFile(test::FixtureDir("mailfile") + "/" + c.file, theirs)) << c.file;
    CEmailFile mine;
    mine.m_bSpam = c.spam;
    mine.m_tStored = c.stored;
    mine.m_strMessage = c.message;
    mine.m_strAccountName = c.name;
    mine.m_strAccountAddress = c.address;
    EXPECT_EQ(mine.Serialize(), theirs) << c.file;
    CEmailFile read;
    ASSERT_TRUE(read.Deserialize(theirs));
    EXPECT_EQ(read.m_bSpam, c.spam);
    EXPECT_EQ(read.m_tStored, c.stored);
    EXPECT_EQ(read.m_strMessage, c.message);
    EXPECT_EQ(read.m_strAccountName, c.name);
    EXPECT_EQ(read.m_strAccountAddress, c.address);
}

// The message lengths 254, 255, 25600 and 80000 lie around and beyond what one byte and two bytes
// can count (255 and 65535). The two-byte piece is built with an explicit length because its first
// byte is zero, where a plain literal would end.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, EmailFileLayout,
    ::testing::Values(LayoutCase{"short.zq_mail", false, 1717490000, "Subject: hi\r\n\r\nbody\r\n",
                                 "home", "me@example.org"},
                      LayoutCase{"len254.zq_mail", true, -5, std::string(254, 'x'), "", ""},
                      LayoutCase{"len255.zq_mail", false, 0, std::string(255, 'y'), "a", "b"},
                      LayoutCase{"len_word.zq_mail", true, 2147483647, Bytes256(100),
                                 "konto \xC4\x85", "x@y"},
                      LayoutCase{"len_long.zq_mail", false, 1,
                                 Repeat(std::string("\0\xFF", 2), 40000), "n", "a"}));

TEST(EmailFile, DamagedRecordsAreRefused) {
    CEmailFile good;
    good.m_strMessage = "Subject: x\r\n\r\nbody";
    good.m_strAccountName = "acc";
    std::string bytes = good.Serialize();
    CEmailFile f;
    EXPECT_TRUE(f.Deserialize(bytes));
    // Every cut of a record is refused, and a refused read keeps the old
    // contents of the object.
    for (size_t n = 0; n < bytes.size(); ++n) {
        // Set again before each cut, so a read that fails halfway but has already replaced the
        // message is caught at that length.
        f.m_strMessage = "kept";
        EXPECT_FALSE(f.Deserialize(bytes.substr(0, n))) << n;
        EXPECT_EQ(f.m_strMessage, "kept");
    }
    std::string otherVersion = bytes;
    // Changes the first byte alone, so the rest of the record is still valid and the refusal must
    // come from that byte.
    otherVersion[0] = 2;
    EXPECT_FALSE(f.Deserialize(otherVersion));
    // A length far beyond the file is refused without allocating it.
    std::string huge = bytes.substr(0, 12) + "\xFF\xFF\xFF\xFF\xFF\xFF\x7F";
    EXPECT_FALSE(f.Deserialize(huge));
}

} // namespace
