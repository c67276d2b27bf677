#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace mornbell {

// What `mornbellctl lang check` finds wrong in a language file, compared
// line by line with the English file.
//
// Kinds:
//   count        the number of lines differs, more than 2000 lines, a last
//                line without CR LF, or a line end without its CR
//   prefix       the first five bytes are not "NNNN:" with the line's number
//   placeholder  the printf placeholders differ from English in kind or order
//   escape       the \n or \t escapes differ in number from English
//   length       a text longer than 992 bytes (the loader cuts it and shifts
//                every later line)
//   codepage     line 1319 names a code page iconv does not know, a byte the
//                code page leaves undefined, or a "?" that stands for a
//                character the code page lacks
//   alternatives the "|" alternatives of lines 1216-1222 differ in number
//   link         the "|link" part of a line differs from English
//   accelerator  English has an "&" accelerator and the line has none
//   dataline     a line that holds data or a comment is changed: 1-2 and 5
//                (comments; Polish line 5 is a question), 3 (credits), 878
//                (font face), 1319 (code page for the tag), 1671 (tag), or
//                text where English leaves the line empty
//   untranslated the line is empty or equal to English, and the file's
//                allow list does not name it
struct LanguageProblem {
    int line = 0; // 0: the whole file
    std::string kind;
    std::string detail;
};

struct LanguageFileReport {
    std::string file;
    std::string codePage; // line 1319 as the file has it
    std::string tag;      // line 1671
    int lines = 0;        // lines the loader takes
    std::vector<LanguageProblem> problems;
};

// The lines that hold data rather than text.
inline constexpr int kFontFaceLine = 878;
inline constexpr int kLanguageTagLine = 1671;
inline constexpr int kFirstAlternativesLine = 1216;
inline constexpr int kLastAlternativesLine = 1222;
inline constexpr int kQuestionLine = 5; // a comment except in Polish

// The code page each shipped tag is written in; empty for an unknown tag.
std::string CodePageOfTag(std::string_view tag);

// "rtl" for a language written right to left, else "ltr".
std::string DirectionOfTag(std::string_view tag);

// Lines that a file may keep equal to English (names, "OK", "E-mail"...),
// by the file's title (name without ".lan").
std::set<int> LinesAllowedEqual(std::string_view title);

// Checks the bytes of one language file against the bytes of the English
// file. `title` picks the allow list.
LanguageFileReport CheckLanguageBytes(std::string_view bytes, std::string_view englishBytes,
                                      std::string_view title);

// The printf placeholders of a text in order ("%s", "%02d"...), "%%" left out.
std::vector<std::string> Placeholders(std::string_view text);

} // namespace mornbell
