/*
 * Checks how the installed language files are listed and how the chosen one is stored in the
 * settings. The fixture builds a program folder with a Languages subfolder and uses a temporary
 * settings store. UseSelectedLanguage turns a title into a path, tests whether that file loads,
 * and only then writes the path to szLanguagePath. The settings root must exist before that last
 * step, so tests that expect a stored value create it first.
 */
#include "common/settings_key.h"
#include "setup_pages/language_choice.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace mornbell;
using namespace mornbell::setup_pages;

namespace {

// A language file of `lines` lines as the loader reads them.
void WriteLanguageFile(const std::string& path, int lines) {
    // Binary mode keeps the line ends as the two bytes written below, whatever the platform.
    std::ofstream out(path, std::ios::binary);
    for (int i = 1; i <= lines; ++i) {
        char prefix[16];
        // The prefix is a four-digit number and a colon, such as "0001:" for the first line.
        std::snprintf(prefix, sizeof prefix, "%04d:", i);
        out << prefix << "text " << i << "\r\n";
    }
}

class LanguageChoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        program = folder.Path() + "/";
        std::filesystem::create_directory(program + "Languages");
        // All four files have valid contents, so notes.txt can be left out only because of its
        // extension. Deutsch.LAN shows that the case of the extension doesn't matter.
        for (const char* name : {"English.lan", "Polski.lan", "Deutsch.LAN", "notes.txt"}) {
            WriteLanguageFile(program + "Languages/" + name, kLanguageFileLines);
        }
        // A folder with a matching name, which must not be listed as a language.
        std::filesystem::create_directory(program + "Languages/Folder.lan");
    }
    test::TempSettingsStore store;
    test::TempFolder folder;
    std::string program;
};

TEST_F(LanguageChoiceTest, ListsTitlesOfLanguageFiles) {
    EXPECT_EQ(ListLanguageTitles(program),
              (std::vector<std::string>{"Deutsch", "English", "Polski"}));
    // A missing folder gives an empty list and no error.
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
    // A title with path parts in it ends in Unreadable like a missing file.
    EXPECT_EQ(UseSelectedLanguage(program, "../../etc/passwd", path), LanguageChoice::Unreadable);
    // rfind with position 0 can match only at the start, so this is a test for a prefix.
    EXPECT_EQ(path.rfind(program + "Languages/", 0), 0u) << path;
    // English loads without trouble, so the only thing left to fail is the missing settings root.
    EXPECT_EQ(UseSelectedLanguage(program, "English", path), LanguageChoice::SettingsError)
        << "no settings root yet";
}

TEST_F(LanguageChoiceTest, RefusesFilesThatDoNotLoadAsLanguageFiles) {
    CSettingsKey::CreateKey(Hive::CurrentUser, kSettingsRoot);
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string full;
    for (int i = 1; i <= kLanguageFileLines; ++i) {
        // Each line is 8 bytes long. Cutting 8 bytes from the end therefore drops exactly one
        // line, and cutting 2 drops only the last line end.
        full += "0000:x\r\n";
    }
    const Case cases[] = {
        {"Empty", ""},
        {"OneLine", "0001:x\r\n"},
        {"OneShort", full.substr(0, full.size() - 8)},
        {"NoLineEnds", std::string(20000, 'a')},
        {"LastLineCut", full.substr(0, full.size() - 2)},
    };
    for (const Case& c : cases) {
        // The stream is a temporary object, closed at the end of this statement, so the whole file
        // is on disk before it is read.
        std::ofstream(program + "Languages/" + c.name + ".lan", std::ios::binary) << c.bytes;
        std::string path;
        EXPECT_EQ(UseSelectedLanguage(program, c.name, path), LanguageChoice::Unreadable) << c.name;
    }
    std::string stored;
    EXPECT_FALSE(CSettingsKey::ReadStringOnce("szLanguagePath", stored, kSettingsRoot))
        << "nothing stored: " << stored;
    std::ofstream(program + "Languages/Full.lan", std::ios::binary) << full;
    // The file is accepted although every line carries 0000: what counts is the number of complete
    // lines, not the numbers in front of them.
    EXPECT_TRUE(IsLanguageFile(program + "Languages/Full.lan"));
    EXPECT_TRUE(IsLanguageFile(test::SourceDir() + "/data/English.lan"));
    EXPECT_FALSE(IsLanguageFile(program + "Languages"));
}

} // namespace
