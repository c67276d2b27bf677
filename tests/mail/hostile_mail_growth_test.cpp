// Hostile messages at two sizes: the work must grow with the size, not with
// its square. Both sizes run in the same process, so a slow machine or a
// sanitizer slows both alike; only the ratio is judged.
#include "common/language_table.h"
#include "mail/html_text.h"
#include "mail/mail_reader.h"
#include "mail/mime_entity.h"
#include "mail/mime_extract.h"
#include "mail/mime_header.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

using namespace mornbell;
using namespace mornbell::mail;

namespace {

// The small input is 16384 bytes and the large one 16384 * 8 = 131072. The limit of 24 is three
// times the linear ratio, so timing noise passes, and so does n log n work: 8 * 17 / 14 is about
// 9.7.
constexpr size_t kSmall = 16 * 1024;
constexpr size_t kFactor = 8;
// Linear work gives a ratio near 8, quadratic work near 64.
constexpr double kLimit = 24;

// Appends whole units until at least `bytes` are there, so the result may overshoot by up to one
// unit less a byte, which the reserve covers. A 13-byte unit asked for 16384 bytes is repeated
// 1261 times and gives 16393. The unit must not be empty, or the loop would not end.
std::string Repeat(const std::string& unit, size_t bytes) {
    std::string out;
    out.reserve(bytes + unit.size());
    while (out.size() < bytes) {
        out += unit;
    }
    return out;
}

// Seconds per run: the operation repeats until 30 ms have passed, and the
// best of three such rounds counts.
double SecondsPerRun(const std::function<void()>& run) {
    using Clock = std::chrono::steady_clock;
    // Larger than any real round, so the first round always replaces it.
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        int runs = 0;
        Clock::time_point start = Clock::now();
        std::chrono::duration<double> spent{};
        // The test comes after the run, so even an operation slower than 30 ms runs once and the
        // division by `runs` is never by zero.
        do {
            run();
            ++runs;
            spent = Clock::now() - start;
        } while (spent.count() < 0.03);
        // Interruptions can only add time, so the smallest average is the closest to the real
        // cost.
        best = std::min(best, spent.count() / runs);
    }
    return best;
}

// The input is built inside the timed call, so building it must be linear too, or the case would
// fail for its own work.
struct GrowthCase {
    const char* name;
    // Makes an input of about `bytes` and works on it.
    std::function<void(size_t bytes)> work;
};

// If the small run takes 1 ms, a large one of 8 ms passes and one of 30 ms fails. EXPECT rather
// than ASSERT lets both times be printed and the remaining cases still run.
void ExpectLinear(const GrowthCase& c) {
    double small = SecondsPerRun([&] { c.work(kSmall); });
    double large = SecondsPerRun([&] { c.work(kSmall * kFactor); });
    EXPECT_LT(large / small, kLimit) << c.name << ": " << small << " s, then " << large << " s";
}

std::string SubjectMessage(const std::string& subject) {
    return "From: a@example.org\r\nSubject: " + subject + "\r\n\r\nbody\r\n";
}

std::string WithContentType(const std::string& value) {
    return "Content-Type: " + value + "\r\n";
}

TEST(HostileMailGrowth, HeaderDecodingIsLinear) {
    GrowthCase cases[] = {
        {"encoded words that never close",
         [](size_t n) { DecodedHeader(SubjectMessage(Repeat("=?utf-8?Q?ab ", n)), "Subject"); }},
        {"encoded words broken by a line break",
         [](size_t n) {
             // Passed straight to the decoder: in a Subject, a line break followed by "=?" instead
             // of a blank would end the field. The only "?=" stands at the very end, so a search
             // for it from each opener would cross the whole text.
             std::string text = Repeat("=?utf-8?Q?ab\r\n", n) + "?=";
             DecodeEncodedWords(text);
         }},
        {"encoded words of changing charsets",
         [](size_t n) {
             // Both words spell the same letter, E9 in iso-8859-1 and C3 A9 in UTF-8, but
             // neighbours differ in charset and encoding, so the decoder has to switch at each
             // word.
             DecodedHeader(SubjectMessage(Repeat("=?iso-8859-1?Q?=E9?= =?utf-8?B?w6k=?= ", n)),
                           "Subject");
         }},
        {"openers only",
         [](size_t n) { DecodedHeader(SubjectMessage(Repeat("=?", n)), "Subject"); }},
        {"questions marks only",
         [](size_t n) { DecodedHeader(SubjectMessage(Repeat("=?x?q?", n)), "Subject"); }},
    };
    for (const GrowthCase& c : cases) {
        ExpectLinear(c);
    }
}

TEST(HostileMailGrowth, ContentTypeParametersAreLinear) {
    GrowthCase cases[] = {
        {"many plain parameters",
         [](size_t n) {
             std::string value = "text/plain";
             for (int i = 0; value.size() < n; ++i) {
                 // Each name is new, so comparing every parameter with all earlier ones would show
                 // up as quadratic work.
                 value += "; p" + std::to_string(i) + "=v";
             }
             ParseStructuredValue(value);
         }},
        {"many extended parameters",
         [](size_t n) {
             std::string value = "text/plain";
             for (int i = 0; value.size() < n; ++i) {
                 value += "; p" + std::to_string(i) + "*=utf-8''%41";
             }
             ParseStructuredValue(value);
         }},
        {"one parameter in many sections",
         [](size_t n) {
             std::string value = "application/octet-stream";
             for (int i = 0; value.size() < n && i < 10000; ++i) {
                 // All sections belong to one name and arrive in rising order. The large input
                 // ends at about 8260 sections, below the bound of 10000; with a much larger
                 // kFactor the bound would stop the growth and the ratio would say less.
                 value += "; name*" + std::to_string(i) + "*=%41";
             }
             ParseStructuredValue(value);
         }},
        {"a part with many parameters",
         [](size_t n) {
             std::string value = "text/plain";
             for (int i = 0; value.size() < n; ++i) {
                 value += "; p" + std::to_string(i) + "=\"v\"";
             }
             // The same kind of value as above, now quoted and taken through the whole message
             // parser as one very long header line.
             ParseMessage(WithContentType(value) + "\r\nbody\r\n");
         }},
    };
    for (const GrowthCase& c : cases) {
        ExpectLinear(c);
    }
}

TEST(HostileMailGrowth, HtmlToTextIsLinear) {
    GrowthCase cases[] = {
        {"ampersands",
         [](size_t n) {
             std::string text = Repeat("&", n);
             HtmlToText(text);
         }},
        {"ampersands before one semicolon",
         [](size_t n) {
             // The single semicolon at the end is the bait: looking for it anew from each
             // ampersand would read the rest of the text every time.
             std::string text = Repeat("&a", n) + ";";
             HtmlToText(text);
         }},
        {"unclosed tags",
         [](size_t n) {
             std::string text = Repeat("<a", n);
             HtmlToText(text);
         }},
        {"scripts that never end",
         [](size_t n) {
             // No closing tag ever comes, so a search for one from each opening tag would run to
             // the end.
             std::string text = Repeat("<script>x", n);
             HtmlToText(text);
         }},
        {"breaks between blanks",
         [](size_t n) {
             std::string text = Repeat("    <br>", n);
             HtmlToText(text);
         }},
    };
    for (const GrowthCase& c : cases) {
        ExpectLinear(c);
    }
}

TEST(HostileMailGrowth, LinkMarkingIsLinear) {
    GrowthCase cases[] = {
        {"distinct addresses",
         [](size_t n) {
             std::string text;
             for (int i = 0; text.size() < n; ++i) {
                 // The running number makes each address different, so any record of addresses
                 // already found grows with the text.
                 text += "http://example.org/" + std::to_string(i) + " ";
             }
             MakeLinks(text);
         }},
        {"one address many times",
         [](size_t n) {
             std::string text = Repeat("ftp://example.org/same ", n);
             MakeLinks(text);
         }},
        {"addresses too short to mark",
         [](size_t n) {
             std::string text = Repeat("http:// http://a ", n);
             MakeLinks(text);
         }},
    };
    for (const GrowthCase& c : cases) {
        ExpectLinear(c);
    }
}

TEST(HostileMailGrowth, ReaderPreviewIsLinear) {
    std::string lan = test::SourceDir() + "/data/English.lan";
    LanguageLine(0, 1, lan.c_str());
    // The cases capture the folder, the options and the headers by reference; all of them run
    // before this test returns, while those still exist.
    test::TempFolder folder;
    ReaderOptions html;
    ReaderOptions plain;
    plain.view = kViewPlain;
    const std::string headers = "Subject: s\r\nContent-Type: text/plain\r\n";
    GrowthCase cases[] = {
        {"short lines with addresses",
         [&](size_t n) {
             std::string body;
             for (int i = 0; body.size() < n; ++i) {
                 body += "see http://example.org/" + std::to_string(i) + " \r\n";
             }
             PreparePreview(headers, body, html, folder.Path());
         }},
        {"empty lines",
         [&](size_t n) { PreparePreview(headers, Repeat("\r\n", n), html, folder.Path()); }},
        {"an HTML part of ampersands",
         [&](size_t n) {
             PreparePreview("Subject: s\r\nContent-Type: text/html\r\n", Repeat("&", n), plain,
                            folder.Path());
         }},
    };
    for (const GrowthCase& c : cases) {
        ExpectLinear(c);
    }
}

} // namespace
