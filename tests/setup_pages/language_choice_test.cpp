#include "common/settings_key.h"
#include "setup_pages/language_choice.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace mornbell;
using namespace mornbell::setup_pages;

namespace {

class LanguageChoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        program = folder.Path() + "/";
        std::filesystem::create_directory(program + "Languages");
        for (const char* name : {"English.lan", "Polski.lan", "Deutsch.LAN", "notes.txt"}) {
            std::ofstream(program + "Languages/" + name) << "0001:x\r\n";
        }
        std::filesystem::create_directory(program + "Languages/Folder.lan");
    }
    test::TempSettingsStore store;
    test::TempFolder folder;
    std::string program;
};

TEST_F(LanguageChoiceTest, ListsTitlesOfLanguageFiles) {
    EXPECT_EQ(ListLanguageTitles(program),
              (std::vector<std::string>{"Deutsch", "English", "Polski"}));
    EXPECT_TRUE(ListLanguageTitles(program + "missing/").empty());
}

TEST_F(LanguageChoiceTest, StoresAReadableChoice) {
    CSettingsKey::CreateKey(Hive::CurrentUser, kSettingsRoot);
    std::string path;
    EXPECT_EQ(UseSelectedLanguage(program, "Polski", path), LanguageChoice::Stored);
    EXPECT_EQ(path, program + "Languages/Polski.lan");
    std::string stored;
    CSettingsKey::ReadStringOnce("szLanguagePath", stored, kSettingsRoot);
    EXPECT_EQ(stored, path);
    // The file's own spelling of ".LAN" is found.
    EXPECT_EQ(UseSelectedLanguage(program, "Deutsch", path), LanguageChoice::Stored);
    EXPECT_EQ(path, program + "Languages/Deutsch.LAN");
}

TEST_F(LanguageChoiceTest, FailuresStoreNothing) {
    std::string path;
    EXPECT_EQ(UseSelectedLanguage(program, "", path), LanguageChoice::NothingSelected);
    EXPECT_EQ(UseSelectedLanguage(program, "Missing", path), LanguageChoice::Unreadable);
    EXPECT_EQ(UseSelectedLanguage(program, "../../etc/passwd", path), LanguageChoice::Unreadable);
    EXPECT_EQ(path.rfind(program + "Languages/", 0), 0u) << path;
    EXPECT_EQ(UseSelectedLanguage(program, "English", path), LanguageChoice::SettingsError)
        << "no settings root yet";
}

} // namespace
