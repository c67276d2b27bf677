/*
 * Compares the bytes of a language file with the English file and lists what differs where it
 * should not. A Checker holds both files in two forms, the split raw lines and the loaded tables,
 * and collects its findings in one report. Run first takes the tag and the code page name, then
 * checks the physical lines, the code page and the lines that carry data, and last compares the
 * texts line by line. The order matters, as later checks use the tag and the code page that
 * earlier steps have set.
 */
#include "common/language_check.h"

#include "common/code_page.h"
#include "common/language_table.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <map>

namespace mornbell {
namespace {

// The code page names are in lower case because CheckDataLines lowers the file's own name before
// it compares them.
struct TagInfo {
    const char* tag;
    const char* codePage;
    bool rightToLeft;
};

// English keeps the code page its file has always named.
constexpr TagInfo kTags[] = {
    {"en", "windows-1250", false}, {"pl", "windows-1250", false}, {"hu", "windows-1250", false},
    {"ro", "windows-1250", false}, {"de", "windows-1252", false}, {"fr", "windows-1252", false},
    {"es", "windows-1252", false}, {"it", "windows-1252", false}, {"nl", "windows-1252", false},
    {"he", "windows-1255", true},
};

// Lines every file may keep as English has them: names of things.
constexpr int kAllowedEverywhere[] = {
    234,  // browser names
    236,  // Opera
    344,  // HTML
    1618, // Mornbell (%s/5)
};

// Lines one file keeps equal to English because the word is the same in its
// language (or an abbreviation the language writes so).
const std::map<std::string, std::set<int>, std::less<>>& AllowedByTitle() {
    // Built on the first call and kept, so iterators into it stay valid. std::less<> lets
    // LinesAllowedEqual search by string_view without making a string.
    static const std::map<std::string, std::set<int>, std::less<>> table = {
        // OK, Spam:, Port:, PM, AM
        {"Polski", {50, 148, 1130, 1182, 1183}},
        // OK, Spam:, months and weekdays, Status:, Chat, Port:, PM, AM, Name:
        {"Deutsch",
         {50, 135, 148, 231, 253, 257, 258, 260, 263, 267, 268, 735, 1006, 1130, 1182, 1183, 1492}},
        // OK, Configuration, SA, minutes, QUESTION, messages., Club, Concert, Date, Type, PM, AM
        {"French", {50, 86, 268, 304, 403, 472, 796, 1008, 1009, 1037, 1040, 1182, 1183}},
        // OK, Spam:, No, SA, bytes., Club, Error, ERROR, error %d
        {"Spanish", {50, 148, 196, 268, 412, 1008, 1601, 1676, 1953}},
        // OK, Password:, Spam:, No, SA, PM, AM
        {"Italian", {50, 122, 148, 196, 268, 1182, 1183}},
        // OK, Week, Spam:, Account:, bytes., Status:, Parameters, Concert, Lunch, PM, AM, Cc:,
        // Protocol:
        {"Dutch", {50, 77, 135, 148, 231, 327, 412, 735, 815, 1009, 1015, 1182, 1183, 1287, 1757}},
        // OK, Spam:, Port:
        {"Magyar", {50, 148, 1130}},
        // OK, Spam:, Calendar, Separator, Club, Concert, Port:, Cc:, Protocol:
        {"Romanian", {50, 135, 148, 231, 248, 911, 1008, 1009, 1130, 1287, 1757}},
        {"Hebrew", {}},
    };
    return table;
}

std::string Trimmed(std::string_view text) {
    // Quotes are stripped along with blanks, so a quoted "windows-1250" gives the bare name. A
    // text of nothing else leaves b at npos and yields an empty string.
    size_t b = text.find_first_not_of(" \t\r\n\"");
    size_t e = text.find_last_not_of(" \t\r\n\"");
    return b == std::string_view::npos ? std::string() : std::string(text.substr(b, e - b + 1));
}

std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

int CountOf(std::string_view text, std::string_view what) {
    // Counts matches that do not overlap. The searched text must not be empty, or the position
    // would stop advancing at the end and the loop would not finish.
    int n = 0;
    for (size_t at = text.find(what); at != std::string_view::npos;
         at = text.find(what, at + what.size())) {
        ++n;
    }
    return n;
}

// "&" before a letter or digit marks the key of a control; "&&" is an "&".
int Accelerators(std::string_view text) {
    int n = 0;
    // "Save && &exit" counts 1: the pair is skipped as a whole and "&e" counts. Bytes from 0x80 up
    // are taken as national letters, and an "&" at the very end marks nothing.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '&') {
            if (text[i + 1] == '&') {
                ++i;
            } else if (std::isalnum(static_cast<unsigned char>(text[i + 1])) != 0 ||
                       static_cast<unsigned char>(text[i + 1]) >= 0x80) {
                ++n;
            }
        }
    }
    return n;
}

// True when a text holds no word: placeholders, numbers and punctuation only.
bool HasNoWord(std::string_view text) {
    std::string rest;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            // Drops everything from "%" through the next letter, which covers "%d" and "%.1f"
            // alike. The blank put in its place keeps the letters on either side from joining into
            // a word.
            while (i + 1 < text.size() &&
                   std::isalpha(static_cast<unsigned char>(text[i + 1])) == 0)
                ++i;
            ++i;
            rest += ' ';
            continue;
        }
        rest += text[i];
    }
    int run = 0;
    for (char c : rest) {
        // Two ASCII letters in a row make a word, so "%d / %d" and "A: 5" have none, while "%s KB"
        // has one.
        run = std::isalpha(static_cast<unsigned char>(c)) != 0 ? run + 1 : 0;
        if (run >= 2) {
            return false;
        }
    }
    return true;
}

std::string Joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) {
        out += (out.empty() ? "" : " ") + p;
    }
    // The word keeps a message readable when one side has no placeholders, as in "none, English
    // has %d".
    return out.empty() ? "none" : out;
}

std::string Hex(unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

std::string LinkOf(std::string_view text) {
    // Cuts at the first bar: "Site|page" gives "page". A text without a bar and one that ends in
    // its only bar both give an empty link.
    size_t bar = text.find('|');
    return bar == std::string_view::npos ? std::string() : std::string(text.substr(bar + 1));
}

// Keeps only a view of the checked bytes, so those must outlive it. Run moves the report out,
// which makes a Checker good for one run.
class Checker {
public:
    Checker(std::string_view bytes, std::string_view english, std::string_view title)
        : bytes_(bytes), title_(title) {
        raw_ = CLanguageTable::SplitLines(bytes);
        englishRaw_ = CLanguageTable::SplitLines(english);
        table_.LoadBytes(bytes);
        englishTable_.LoadBytes(english);
    }

    LanguageFileReport Run() {
        report_.lines = table_.Count();
        report_.codePage = RawLine(raw_, kCodePageLine);
        report_.tag =
            Trimmed(table_.Count() >= kLanguageTagLine ? table_.Line(kLanguageTagLine) : "");
        CheckFrame();
        CheckCodePage();
        CheckDataLines();
        // Lines that only one of the files has are not compared; CheckFrame has already reported
        // the differing counts.
        int last = std::min(table_.Count(), englishTable_.Count());
        for (int n = 1; n <= last; ++n) {
            CheckLine(n);
        }
        std::stable_sort(
            report_.problems.begin(), report_.problems.end(),
            [](const LanguageProblem& a, const LanguageProblem& b) { return a.line < b.line; });
        return std::move(report_);
    }

private:
    // Line numbers start at 1, so n must be at least 1. A line past the end reads as empty, which
    // spares the callers a test of the count.
    static std::string RawLine(const std::vector<std::string>& lines, int n) {
        return n <= static_cast<int>(lines.size()) ? lines[static_cast<size_t>(n - 1)]
                                                   : std::string();
    }

    void Add(int line, const char* kind, std::string detail) {
        report_.problems.push_back({line, kind, std::move(detail)});
    }

    // The physical lines as they stand in the file, before the loader's rules.
    void CheckFrame() {
        int physical = 0;
        size_t pos = 0;
        while (pos < bytes_.size()) {
            size_t lf = bytes_.find('\n', pos);
            ++physical;
            // No further line can follow, so the loop ends here and this piece gets no prefix or
            // length check.
            if (lf == std::string_view::npos) {
                Add(physical, "count", "the last line does not end in CR LF, so it is not read");
                break;
            }
            std::string_view line = bytes_.substr(pos, lf - pos);
            pos = lf + 1;
            bool cr = !line.empty() && line.back() == '\r';
            if (!cr) {
                Add(physical, "count", "the line ends in LF without CR");
            } else {
                line.remove_suffix(1);
            }
            char prefix[16];
            std::snprintf(prefix, sizeof prefix, "%04d:", physical);
            if (line.substr(0, 5) != prefix) {
                Add(physical, "prefix",
                    "the line begins with \"" + ShownBytes(line.substr(0, 5)) + "\", not \"" +
                        prefix + "\"");
            }
            // The 5 bytes of the prefix do not count towards the 992. With CR and LF gone, a line
            // of 1000 bytes is reported as 995 bytes of text.
            if (line.size() > 5 + 992) {
                Add(physical, "length",
                    std::to_string(line.size() - 5) +
                        " bytes of text, at most 992: the rest is read as the next line");
            }
        }
        if (physical > CLanguageTable::kSlots) {
            Add(0, "count",
                std::to_string(physical) + " lines, of which the loader takes " +
                    std::to_string(CLanguageTable::kSlots));
        }
        if (table_.Count() != englishTable_.Count()) {
            Add(0, "count",
                std::to_string(table_.Count()) + " lines, English has " +
                    std::to_string(englishTable_.Count()));
        }
    }

    void CheckCodePage() {
        std::string name = Trimmed(report_.codePage);
        std::string probe;
        // Converting a single "a" is only a probe of whether the name is known; its result is not
        // used. On failure codePage_ stays empty, and that switches off the checks that need a
        // code page: undefined bytes, surplus "?" and the match with the language tag.
        if (name.empty() || !FromUtf8("a", name, probe)) {
            Add(kCodePageLine, "codepage",
                "\"" + name + "\" is no code page this system knows; the texts are read as " +
                    (name.empty() ? "windows-1250" : "windows-1252"));
            return;
        }
        codePage_ = name;
    }

    // The bytes of `raw` that the code page leaves undefined.
    std::vector<unsigned char> UndefinedBytes(const std::string& raw) {
        std::vector<unsigned char> bad;
        if (codePage_.empty()) {
            return bad;
        }
        for (char c : raw) {
            auto byte = static_cast<unsigned char>(c);
            if (byte < 0x80) {
                continue;
            }
            // One slot for each byte from 0x80 up, so 0x81 uses slot 1: 0 is not yet tried, 1
            // defined, 2 undefined. A byte is thus converted once for the whole file, which holds
            // because codePage_ no longer changes after CheckCodePage.
            int& known = defined_[byte - 0x80];
            if (known == 0) {
                std::string one(1, c);
                known = ToUtf8(one, codePage_) == "\xEF\xBF\xBD" ? 2 : 1;
            }
            // A byte is listed once per line however often it occurs there.
            if (known == 2 && std::find(bad.begin(), bad.end(), byte) == bad.end()) {
                bad.push_back(byte);
            }
        }
        return bad;
    }

    void CheckDataLines() {
        auto text = [this](int n) { return RawLine(raw_, n); };
        for (int n : {1, 2}) {
            // rfind with position 0 tests only the start of the line, so "//" further on does not
            // count.
            if (text(n).rfind("//", 0) != 0) {
                Add(n, "dataline", "line " + std::to_string(n) + " must be a comment (\"//\")");
            }
        }
        if (text(3).find("Mornbell team") == std::string::npos) {
            Add(3, "dataline", "line 3 credits \"Mornbell team\"");
        }
        bool polish = report_.tag == "pl";
        std::string five = text(kQuestionLine);
        if (polish && (five.empty() || five.rfind("//", 0) == 0)) {
            Add(kQuestionLine, "dataline", "the Polish line 5 is the question of the help updater");
        } else if (!polish && five.rfind("//", 0) != 0) {
            Add(kQuestionLine, "dataline", "line 5 must be a comment (\"//\")");
        }
        if (text(kFontFaceLine) != RawLine(englishRaw_, kFontFaceLine)) {
            Add(kFontFaceLine, "dataline",
                "the font face \"" + std::string(table_.Line(kFontFaceLine)) + "\" must stay \"" +
                    englishTable_.Line(kFontFaceLine) + "\"");
        }
        std::string expected = CodePageOfTag(report_.tag);
        // An unknown or empty tag has no expected code page, so only the tag is reported and the
        // comparison below is skipped.
        if (expected.empty()) {
            Add(kLanguageTagLine, "dataline",
                "\"" + report_.tag + "\" is not the tag of a shipped language");
        } else if (!codePage_.empty() && Lower(codePage_) != expected) {
            Add(kCodePageLine, "dataline",
                "the language \"" + report_.tag + "\" is written in " + expected + ", not " +
                    codePage_);
        }
    }

    // Lines that hold settings or credits instead of translated text. CheckDataLines has its own
    // rules for them, so CheckLine tests only their bytes.
    bool IsDataLine(int n) const {
        return n == 1 || n == 2 || n == 3 || n == kQuestionLine || n == kFontFaceLine ||
               n == kCodePageLine || n == kLanguageTagLine;
    }

    void CheckLine(int n) {
        const std::string raw = RawLine(raw_, n);
        const std::string en = RawLine(englishRaw_, n);
        // Comes before the early returns, so data lines and lines that are empty or a comment in
        // English are tested too.
        for (unsigned char byte : UndefinedBytes(raw)) {
            Add(n, "codepage", "the byte " + Hex(byte) + " is not defined in " + codePage_);
        }
        if (IsDataLine(n)) {
            return;
        }
        if (en.empty()) {
            if (!raw.empty()) {
                Add(n, "dataline", "English leaves this line empty");
            }
            return;
        }
        // A comment in English is not shown text, so whatever the other file has there is
        // accepted.
        if (en.rfind("//", 0) == 0) {
            return;
        }
        if (raw.empty()) {
            if (!IsReference()) {
                Add(n, "untranslated", "the line is empty");
            }
            return;
        }
        std::vector<std::string> ours = Placeholders(raw);
        std::vector<std::string> theirs = Placeholders(en);
        // The order counts as well as the set, because arguments are filled in by position: "%d
        // %s" against "%s %d" is reported.
        if (ours != theirs) {
            Add(n, "placeholder", Joined(ours) + ", English has " + Joined(theirs));
        }
        // A line break stands in the split lines as CR LF and a tab as one byte; the second of
        // each pair is the escape as the message shows it.
        for (auto [what, name] : {std::pair{"\r\n", "\\n"}, std::pair{"\t", "\\t"}}) {
            int a = CountOf(raw, what);
            int b = CountOf(en, what);
            if (a != b) {
                Add(n, "escape",
                    std::to_string(a) + " " + name + ", English has " + std::to_string(b));
            }
        }
        // Only a surplus is suspicious; a translation may have fewer question marks than English.
        if (CountOf(raw, "?") > CountOf(en, "?") && !codePage_.empty()) {
            Add(n, "codepage",
                "a \"?\" that English does not have: a character " + codePage_ +
                    " lacks is written as \"?\"");
        }
        if (n >= kFirstAlternativesLine && n <= kLastAlternativesLine) {
            // Bars separate the alternatives, so "a|b|c" has two bars and three alternatives. In
            // this range a bar does not start a link.
            int a = CountOf(raw, "|") + 1;
            int b = CountOf(en, "|") + 1;
            if (a != b) {
                Add(n, "alternatives",
                    std::to_string(a) + " alternatives, English has " + std::to_string(b));
            }
        } else if (CountOf(en, "\"|\"") == 0 && LinkOf(raw) != LinkOf(en)) {
            // Reached only if English does not show the bar itself in quotes, as "|", since such a
            // bar starts no link. The raw bytes are compared, and a link that only one side has
            // counts as a difference.
            Add(n, "link",
                "the link \"" + LinkOf(table_.Line(n)) + "\" must stay \"" +
                    LinkOf(englishTable_.Line(n)) + "\"");
        }
        // Only the complete loss of a key is reported; a different letter or number of marks is
        // left to the translator.
        if (Accelerators(en) > 0 && Accelerators(raw) == 0) {
            Add(n, "accelerator", "English marks a key with \"&\"; this line marks none");
        }
        // Equal text is accepted in the English file itself, in lines without a word, and in those
        // listed as the same in both languages.
        if (!IsReference() && std::string_view(table_.Line(n)) == englishTable_.Line(n) &&
            !HasNoWord(en) && !Allowed(n)) {
            Add(n, "untranslated", "the line is the English text");
        }
    }

    bool IsReference() const { return report_.tag == "en"; }

    bool Allowed(int n) const {
        if (std::find(std::begin(kAllowedEverywhere), std::end(kAllowedEverywhere), n) !=
            std::end(kAllowedEverywhere)) {
            return true;
        }
        return LinesAllowedEqual(title_).count(n) != 0;
    }

    static std::string ShownBytes(std::string_view bytes) {
        std::string out;
        for (char c : bytes) {
            auto b = static_cast<unsigned char>(c);
            // A quote and a backslash are shown as hex too, so they cannot be mistaken for the
            // quotes of the message; a tab appears as 0x09.
            out += b >= 0x20 && b < 0x7F && c != '"' && c != '\\' ? std::string(1, c) : Hex(b);
        }
        return out;
    }

    std::string_view bytes_;
    std::string title_;
    std::vector<std::string> raw_;
    std::vector<std::string> englishRaw_;
    CLanguageTable table_;
    CLanguageTable englishTable_;
    std::string codePage_;
    std::array<int, 128> defined_{};
    LanguageFileReport report_;
};

} // namespace

std::string CodePageOfTag(std::string_view tag) {
    for (const TagInfo& t : kTags) {
        if (tag == t.tag) {
            return t.codePage;
        }
    }
    return {};
}

std::string DirectionOfTag(std::string_view tag) {
    for (const TagInfo& t : kTags) {
        if (tag == t.tag) {
            return t.rightToLeft ? "rtl" : "ltr";
        }
    }
    // An unknown tag counts as left to right, whereas CodePageOfTag answers it with an empty
    // string.
    return "ltr";
}

std::set<int> LinesAllowedEqual(std::string_view title) {
    auto it = AllowedByTitle().find(title);
    return it != AllowedByTitle().end() ? it->second : std::set<int>();
}

std::vector<std::string> Placeholders(std::string_view text) {
    std::vector<std::string> found;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            continue;
        }
        // "%%" prints a percent sign and takes no argument, so both characters are passed over.
        if (i + 1 < text.size() && text[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < text.size() && std::string_view("-+#0").find(text[j]) != std::string_view::npos)
            ++j;
        while (j < text.size() &&
               (std::isdigit(static_cast<unsigned char>(text[j])) != 0 || text[j] == '.'))
            ++j;
        while (j < text.size() && (text[j] == 'l' || text[j] == 'h'))
            ++j;
        // Flags, width, precision and length are kept in the result: "%5.1f of %d%%" gives "%5.1f"
        // and "%d". In "100% sure" a blank follows the "%", so nothing is recorded and the search
        // goes on with the next character.
        if (j < text.size() &&
            std::string_view("diouxXeEfgGcsp").find(text[j]) != std::string_view::npos) {
            found.emplace_back(text.substr(i, j - i + 1));
            i = j;
        }
    }
    return found;
}

LanguageFileReport CheckLanguageBytes(std::string_view bytes, std::string_view englishBytes,
                                      std::string_view title) {
    // The title only selects the list of lines that may equal English; the language itself is
    // taken from the tag inside the file.
    return Checker(bytes, englishBytes, title).Run();
}

} // namespace mornbell
