/*
 * Exercises the trip from a secret to its stored text and back, the older text forms, and the key
 * file behind them. The fixture points XDG_CONFIG_HOME at a temporary folder before it calls
 * ConfigureSecretKey, so the order in SetUp matters. The key provider is shared by the whole
 * process, which is why TearDown clears it, even after a test has installed one of its own.
 */
#include "common/secret.h"
#include "platform/secret_key_file.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <vector>

using namespace mornbell;

namespace {

class Secrets : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        platform::ConfigureSecretKey();
    }
    void TearDown() override {
        // Members are destroyed after TearDown, so the provider is gone before the folder is.
        SetSecretKeyProvider(nullptr);
        unsetenv("XDG_CONFIG_HOME");
    }
    test::TempFolder folder;
};

TEST_F(Secrets, ProtectedFormRoundTripsAndHidesTheSecret) {
    for (const std::string& secret :
         std::vector<std::string>{"a", "pass word", std::string("nul\0byte", 8),
                                  std::string(300, 'x'), "żółw ünïcode"}) {
        std::string stored;
        ASSERT_TRUE(ProtectSecret(secret, stored));
        EXPECT_TRUE(IsProtectedSecret(stored));
        // One to three characters could turn up in the stored text by chance, so "a" is not
        // searched for.
        if (secret.size() > 3) {
            EXPECT_EQ(stored.find(secret), std::string::npos);
        }
        for (char c : stored) {
            EXPECT_TRUE(c >= 0x21 && c <= 0x7E) << "printable text";
        }
        std::string back;
        ASSERT_TRUE(RecoverSecret(stored, "", back));
        EXPECT_EQ(back, secret);
        std::string again;
        ProtectSecret(secret, again);
        EXPECT_NE(again, stored) << "a fresh nonce each time";
    }
    std::string stored = "left";
    EXPECT_TRUE(ProtectSecret("", stored));
    EXPECT_EQ(stored, "");
}

TEST_F(Secrets, OverlongSecretIsRefusedNotCut) {
    std::string stored;
    EXPECT_FALSE(ProtectSecret(std::string(301, 'x'), stored));
    EXPECT_TRUE(ProtectSecret(std::string(300, 'x'), stored));
}

TEST_F(Secrets, TamperedOrForeignValueIsNotRecovered) {
    std::string stored;
    ASSERT_TRUE(ProtectSecret("secret", stored));
    std::string tampered = stored;
    // The changed character lies 20 past the marker, and swapping between A and B makes sure that
    // it differs.
    size_t at = kProtectedMarker.size() + 20;
    tampered[at] = tampered[at] == 'A' ? 'B' : 'A';
    // Starts filled, to show that a failed recovery empties it.
    std::string back = "x";
    EXPECT_FALSE(RecoverSecret(tampered, "", back));
    EXPECT_EQ(back, "");
    EXPECT_FALSE(RecoverSecret(std::string(kProtectedMarker) + "!!", "", back));
    // With another key in place, even the untouched stored value must fail.
    SetSecretKeyProvider([](SecretKey& k) {
        k.fill(1);
        return true;
    });
    EXPECT_FALSE(RecoverSecret(stored, "", back));
}

TEST_F(Secrets, UnscrambleTheOlderForms) {
    // Three letters with three key digits give "abc"; with a single digit only "a" comes out.
    struct Case {
        std::string value, key, want;
    } cases[] = {
        {"plain text", "", "plain text"}, {"#Z#", "#K#", ""},      {"#Z#bcd", "", ""},
        {"#Z#bdf", "#K#123", "abc"},      {"#Z#bdf", "#K#1", "a"}, // a damaged key ends the secret
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UnscrambleSecret(c.value, c.key), c.want) << c.value;
        std::string viaRecover;
        EXPECT_TRUE(RecoverSecret(c.value, c.key, viaRecover));
        EXPECT_EQ(viaRecover, c.want);
    }
}

TEST_F(Secrets, KeyFileIsPrivateAndKept) {
    SecretKey first{}, second{};
    ASSERT_TRUE(platform::LoadSecretKey(first));
    ASSERT_TRUE(platform::LoadSecretKey(second));
    EXPECT_EQ(first, second);
    struct stat st {};
    ASSERT_EQ(stat(platform::SecretKeyFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::string file = platform::SecretKeyFolder() + "/secret.key";
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    // Loading must tighten the loosened mode again and still return the same key.
    chmod(file.c_str(), 0644);
    ASSERT_TRUE(platform::LoadSecretKey(second));
    stat(file.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(first, second);
}

TEST_F(Secrets, DamagedKeyFileIsNeverReplaced) {
    SecretKey key{};
    ASSERT_TRUE(platform::LoadSecretKey(key));
    std::string file = platform::SecretKeyFolder() + "/secret.key";
    // Cut from 32 bytes to 5. A fresh key written here would make values stored under the old one
    // unrecoverable, so loading has to fail and leave the file alone.
    truncate(file.c_str(), 5);
    EXPECT_FALSE(platform::LoadSecretKey(key));
    struct stat st {};
    stat(file.c_str(), &st);
    EXPECT_EQ(st.st_size, 5);
}

} // namespace
