/*
 * Checks the conversion of IMAP folder names between UTF-8 and the modified UTF-7 sent to the
 * server. Fixed pairs are run in both directions, then malformed input of either form must be
 * refused with the output untouched.
 */
#include "mail/imap_folder_name.h"

#include <gtest/gtest.h>

using namespace mornbell::mail;

namespace {

// Pairs written from the rules of the mailbox-name form, not by our encoder.
TEST(ImapFolderName, EncodesAndDecodesBothWays) {
    // For example, U+00FC is the bits 000000 001111 110000 once padded, which is "APw" and on the
    // wire "&APw-".
    const struct {
        const char* utf8;
        const char* wire;
    } cases[] = {
        {"INBOX", "INBOX"},
        {"Lists/Work", "Lists/Work"},
        {"Tom & Jerry", "Tom &- Jerry"},
        {"Entw\xc3\xbcrfe", "Entw&APw-rfe"},
        {"~peter/mail/\xe5\x8f\xb0\xe5\x8c\x97/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",
         "~peter/mail/&U,BTFw-/&ZeVnLIqe-"},
        {"\xd0\x92\xd1\x85\xd0\xbe\xd0\xb4\xd1\x8f\xd1\x89\xd0\xb8\xd0\xb5",
         "&BBIERQQ+BDQETwRJBDgENQ-"},
        // Outside the basic plane: a surrogate pair.
        {"\xf0\x9f\x93\xac mail", "&2D3c7A- mail"},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string wire;
        ASSERT_TRUE(EncodeImapFolderName(c.utf8, wire)) << c.utf8;
        EXPECT_EQ(wire, c.wire) << c.utf8;
        std::string back;
        ASSERT_TRUE(DecodeImapFolderName(c.wire, back)) << c.wire;
        EXPECT_EQ(back, c.utf8) << c.wire;
    }
}

TEST(ImapFolderName, RefusesWhatIsNotWellFormed) {
    std::string out = "kept";
    // Among these are an unclosed shift, a lone half of a surrogate pair and two adjacent shifts.
    for (const char* bad : {"a&b", "&", "&AGE", "&A-", "&AEE-", "&2D0-", "&3Cw-", "&APw*-",
                            "&APw-&APw-", "tab\there"}) {
        EXPECT_FALSE(DecodeImapFolderName(bad, out)) << bad;
    }
    // A cut sequence, an impossible byte, an encoded surrogate and an overlong slash.
    for (const char* bad : {"\xc3", "\xff", "\xed\xa0\x80", "\xc0\xaf"}) {
        EXPECT_FALSE(EncodeImapFolderName(bad, out)) << bad;
    }
    EXPECT_EQ(out, "kept");
}

} // namespace
