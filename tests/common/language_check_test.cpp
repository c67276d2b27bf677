/*
 * Runs the language file check on files built in memory. EnglishTexts and GermanTexts give a
 * matching pair of sound files, Bytes turns such a list into numbered lines, and
 * CheckLanguageBytes compares the result with the English reference. Most tests start from the
 * sound German file, change one thing and look for the problem by line and kind with Has; Listed
 * prints the whole report when an expectation fails. The last two tests cover the tag tables and
 * the placeholder scan without a file.
 */
#include "common/language_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

using namespace mornbell;

namespace {

constexpr int kLines = 1675;

// A small English file with one line of every sort the check knows.
std::vector<std::string> EnglishTexts() {
    // Slot 0 is unused, so that t[n] is the text of line n.
    std::vector<std::string> t(kLines + 1);
    for (int n = 1; n <= kLines; ++n) {
        t[n] = "text " + std::to_string(n);
    }
    t[1] = "// comment one";
    t[2] = "// comment two";
    t[3] = "Mornbell team";
    t[4] = "";
    t[5] = "// comment five";
    t[6] = "Open &file";
    t[7] = "%d of %s items";
    // The doubled backslashes put a backslash and a letter into the text, not a real line break or
    // tab; the escape faults below remove one of these pairs.
    t[8] = "one\\ntwo\\tthree";
    t[10] = "Hello";
    t[11] = "A tip.|https://example.org/tip";
    t[12] = "%s";
    t[13] = "";
    t[14] = "Are you sure ?";
    t[50] = "OK";
    t[kFontFaceLine] = "Arial CE";
    t[kFirstAlternativesLine] = "one|two|three";
    t[1319] = "windows-1250";
    t[kLanguageTagLine] = "en";
    return t;
}

// Its German translation, in windows-1252: every text line differs from
// English.
std::vector<std::string> GermanTexts() {
    std::vector<std::string> t = EnglishTexts();
    for (int n = 1; n <= kLines; ++n) {
        // The literal is split after \xFC because "be" are hex digits too and would become part of
        // the escape. The other split literals here have the same reason.
        t[n] = "\xFC"
               "bersetzt " +
               std::to_string(n);
    }
    t[1] = "// Kommentar";
    t[2] = "// Kommentar";
    t[3] = "Mornbell team; \xFC"
           "bersetzt von Anna";
    t[4] = "";
    t[5] = "// Kommentar";
    t[6] = "&Datei \xF6"
           "ffnen";
    t[7] = "%d von %s St\xFC"
           "ck";
    t[8] = "eins\\nzwei\\tdrei";
    t[10] = "Hallo";
    t[11] = "Ein Tipp.|https://example.org/tip";
    t[12] = "%s";
    t[13] = "";
    t[14] = "Sind Sie sicher ?";
    // Same as the English text, yet no problem for German, whose allow list has it.
    t[50] = "OK";
    t[kFontFaceLine] = "Arial CE";
    t[kFirstAlternativesLine] = "eins|zwei|drei";
    t[1319] = "windows-1252";
    t[kLanguageTagLine] = "de";
    return t;
}

// Writes texts 1 and up as a four-digit number, a colon, the text and CR LF, so text 20 starts
// with "0020:". The frame adds 7 bytes to each text, which matters for the length tests.
std::string Bytes(const std::vector<std::string>& texts) {
    std::string out;
    for (size_t n = 1; n < texts.size(); ++n) {
        char prefix[24];
        std::snprintf(prefix, sizeof prefix, "%04zu:", n);
        out += prefix + texts[n] + "\r\n";
    }
    return out;
}

const std::string& English() {
    static const std::string bytes = Bytes(EnglishTexts());
    return bytes;
}

bool Has(const LanguageFileReport& r, int line, const std::string& kind) {
    for (const LanguageProblem& p : r.problems) {
        if (p.line == line && p.kind == kind) {
            return true;
        }
    }
    return false;
}

std::string Listed(const LanguageFileReport& r) {
    std::string out;
    for (const LanguageProblem& p : r.problems) {
        out += std::to_string(p.line) + " " + p.kind + ": " + p.detail + "\n";
    }
    return out;
}

TEST(LanguageCheck, SoundFilesPass) {
    // The reference checked against itself must pass too, so its own texts do not count as
    // untranslated.
    LanguageFileReport en = CheckLanguageBytes(English(), English(), "English");
    EXPECT_TRUE(en.problems.empty()) << Listed(en);
    EXPECT_EQ(en.tag, "en");
    EXPECT_EQ(en.lines, kLines);
    LanguageFileReport de = CheckLanguageBytes(Bytes(GermanTexts()), English(), "Deutsch");
    EXPECT_TRUE(de.problems.empty()) << Listed(de);
    EXPECT_EQ(de.codePage, "windows-1252");
}

// One way to spoil the sound German texts: change edits the list in place, and line and kind say
// where and how the check must report it.
struct Fault {
    const char* name;
    std::function<void(std::vector<std::string>&)> change;
    int line;
    const char* kind;
    bool alone; // the only problem found
};

// Each fault in a sound translation is found at its line, under its kind.
TEST(LanguageCheck, FindsEachFault) {
    // Each entry but the last must give exactly one problem, so a new entry has to leave the rest
    // of the file sound. The overlong text is the exception, since cutting it also shifts the
    // lines after it.
    const Fault faults[] = {
        {"placeholder order", [](auto& t) { t[7] = "%s von %d"; }, 7, "placeholder", true},
        {"placeholder lost",
         [](auto& t) {
             t[7] = "%d St\xFC"
                    "ck";
         },
         7, "placeholder", true},
        {"escape lost", [](auto& t) { t[8] = "eins zwei\\tdrei"; }, 8, "escape", true},
        {"tab lost", [](auto& t) { t[8] = "eins\\nzwei drei"; }, 8, "escape", true},
        {"unknown code page", [](auto& t) { t[1319] = "windows-9999"; }, 1319, "codepage", true},
        {"undefined byte", [](auto& t) { t[20] = "Gr\x81n"; }, 20, "codepage", true},
        {"question mark for a lost letter", [](auto& t) { t[20] = "Gr?n"; }, 20, "codepage", true},
        {"alternatives", [](auto& t) { t[kFirstAlternativesLine] = "eins|zwei"; },
         kFirstAlternativesLine, "alternatives", true},
        {"link changed", [](auto& t) { t[11] = "Ein Tipp.|https://example.de/tip"; }, 11, "link",
         true},
        {"link added", [](auto& t) { t[20] = "Ein Tipp.|mehr"; }, 20, "link", true},
        {"accelerator lost",
         [](auto& t) {
             t[6] = "Datei \xF6"
                    "ffnen";
         },
         6, "accelerator", true},
        {"font face", [](auto& t) { t[kFontFaceLine] = "Arial"; }, kFontFaceLine, "dataline", true},
        {"first line not a comment", [](auto& t) { t[1] = "Sprachdatei"; }, 1, "dataline", true},
        {"line five not a comment", [](auto& t) { t[5] = "Frage?"; }, 5, "dataline", true},
        {"no credits", [](auto& t) { t[3] = "Anna"; }, 3, "dataline", true},
        {"code page of another language", [](auto& t) { t[1319] = "windows-1250"; }, 1319,
         "dataline", true},
        {"unknown tag", [](auto& t) { t[kLanguageTagLine] = "xx"; }, kLanguageTagLine, "dataline",
         true},
        {"text where English has none", [](auto& t) { t[13] = "etwas"; }, 13, "dataline", true},
        {"English text kept", [](auto& t) { t[10] = "Hello"; }, 10, "untranslated", true},
        {"empty line", [](auto& t) { t[10] = ""; }, 10, "untranslated", true},
        {"line missing", [](auto& t) { t.pop_back(); }, 0, "count", true},
        {"text too long", [](auto& t) { t[20] = std::string(993, 'x'); }, 20, "length", false},
    };
    for (const Fault& f : faults) {
        // A fresh copy for each fault, so that changes do not add up.
        std::vector<std::string> texts = GermanTexts();
        f.change(texts);
        LanguageFileReport r = CheckLanguageBytes(Bytes(texts), English(), "Deutsch");
        EXPECT_TRUE(Has(r, f.line, f.kind)) << f.name << "\n" << Listed(r);
        if (f.alone) {
            EXPECT_EQ(r.problems.size(), 1u) << f.name << "\n" << Listed(r);
        }
    }
}

// The loader's rules stay the format; the check refuses what they would
// lose or shift.
TEST(LanguageCheck, RefusesWhatTheLoaderWouldDropOrShift) {
    std::string bytes = Bytes(GermanTexts());
    // Takes away the last CR LF. The loader drops a last line without an end, so one line fewer is
    // counted and the missing one is reported.
    std::string unterminated = bytes.substr(0, bytes.size() - 2);
    LanguageFileReport r = CheckLanguageBytes(unterminated, English(), "Deutsch");
    EXPECT_TRUE(Has(r, kLines, "count")) << Listed(r);
    EXPECT_EQ(r.lines, kLines - 1);

    std::string bareLf = bytes;
    bareLf.erase(bareLf.find("\r\n0021:"), 1);
    r = CheckLanguageBytes(bareLf, English(), "Deutsch");
    EXPECT_TRUE(Has(r, 20, "count")) << Listed(r);

    // A prefix of three digits: the loader takes the text's "H" for the colon.
    std::string shortPrefix = bytes;
    shortPrefix.replace(shortPrefix.find("0010:Hallo"), 10, "010:Hallo");
    r = CheckLanguageBytes(shortPrefix, English(), "Deutsch");
    EXPECT_TRUE(Has(r, 10, "prefix")) << Listed(r);

    std::vector<std::string> texts = GermanTexts();
    // 5 + 993 + 2 makes 1000 bytes, one more than the loader's piece of 999, so the LF is left
    // over and read as a line of its own.
    texts[20] = std::string(993, 'x');
    r = CheckLanguageBytes(Bytes(texts), English(), "Deutsch");
    // The cut leaves one line more, and every later line one place down.
    EXPECT_EQ(r.lines, kLines + 1);
    EXPECT_TRUE(Has(r, 0, "count")) << Listed(r);
    // One letter less gives exactly 999 bytes, which still fits.
    texts[20] = std::string(992, 'x');
    r = CheckLanguageBytes(Bytes(texts), English(), "Deutsch");
    EXPECT_TRUE(r.problems.empty()) << Listed(r);
}

// The allow list belongs to the file: German may keep "OK", Hebrew may not.
TEST(LanguageCheck, AllowListIsPerFile) {
    EXPECT_TRUE(CheckLanguageBytes(Bytes(GermanTexts()), English(), "Deutsch").problems.empty());
    std::vector<std::string> hebrew = GermanTexts();
    hebrew[1319] = "windows-1255";
    hebrew[kLanguageTagLine] = "he";
    for (int n = 1; n <= kLines; ++n) {
        if (hebrew[n].rfind("\xFC", 0) == 0) {
            hebrew[n] = "\xF9\xEC\xE5\xED " + std::to_string(n);
        }
    }
    hebrew[3] = "Mornbell team";
    hebrew[7] = "%d \xEE %s";
    LanguageFileReport r = CheckLanguageBytes(Bytes(hebrew), English(), "Hebrew");
    EXPECT_TRUE(Has(r, 50, "untranslated")) << Listed(r);
    // The other lines must stay sound, so that "OK" is the one problem left.
    EXPECT_EQ(r.problems.size(), 1u) << Listed(r);
}

TEST(LanguageCheck, TagsNameTheirCodePageAndDirection) {
    struct Case {
        const char* tag;
        const char* codePage;
        const char* direction;
    };
    // An unknown tag has no code page but still gets a direction, left to right.
    for (const Case& c : {Case{"en", "windows-1250", "ltr"}, Case{"pl", "windows-1250", "ltr"},
                          Case{"hu", "windows-1250", "ltr"}, Case{"ro", "windows-1250", "ltr"},
                          Case{"de", "windows-1252", "ltr"}, Case{"nl", "windows-1252", "ltr"},
                          Case{"he", "windows-1255", "rtl"}, Case{"xx", "", "ltr"}}) {
        EXPECT_EQ(CodePageOfTag(c.tag), c.codePage) << c.tag;
        EXPECT_EQ(DirectionOfTag(c.tag), c.direction) << c.tag;
    }
}

TEST(LanguageCheck, PlaceholdersInOrder) {
    // The pair "%%" is a literal percent sign and is skipped as a whole, so the scan does not
    // start a placeholder at its second half.
    EXPECT_EQ(Placeholders("%d%% of %s, %02d:%.1f %ld"),
              (std::vector<std::string>{"%d", "%s", "%02d", "%.1f", "%ld"}));
    // printf would read "% s" as a conversion with a space flag; here a percent sign before a
    // space is plain text.
    EXPECT_TRUE(Placeholders("100% sure").empty());
}

} // namespace
