/*
 * Covers the path of a raw message from wire format to readable text and saved attachments. The
 * lower steps come first: transfer encodings, charsets, encoded header words, header parameters,
 * HTML and dates. Later tests run whole multipart messages through SplitMessage and the Extract
 * functions, or through DecodeMessage, which rely on those steps. Expected texts are UTF-8
 * throughout, and many table rows hold malformed input that must still give a defined result.
 */
#include "common/atomic_file.h"
#include "mail/html_text.h"
#include "mail/mail_date.h"
#include "mail/mime_codec.h"
#include "mail/mime_entity.h"
#include "mail/mime_extract.h"
#include "mail/mime_header.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace mornbell;
using namespace mornbell::mail;

namespace {

// Both sides are std::string and not char pointers, so that a row can hold a NUL byte when it is
// built with an explicit length.
struct Pair {
    std::string in;
    std::string out;
};

// A soft break, "=" at a line end, disappears together with any blanks after it, while blanks
// before a real line break are dropped and the break kept. An "=" without two hex digits stays as
// text.
TEST(QuotedPrintable, DecodesAsRfc2045Says) {
    const Pair cases[] = {
        {"=3D41", "=41"}, // decoded once, not again
        {"caf=e9 caf=E9", "caf\xE9 caf\xE9"},
        {"a=0D=0Ab", "a\r\nb"}, // encoded line breaks are text
        {"soft=\r\nbreak", "softbreak"},
        {"soft=  \r\nbreak", "softbreak"}, // blanks after the "=" were added in transport
        {"lf=\nonly", "lfonly"},
        {"pad   \r\nnext", "pad\r\nnext"},
        {"=zz =4", "=zz =4"}, // not an escape: kept
        {"end=", "end"},
        {std::string("nul=00x", 7), std::string("nul\0x", 5)},
    };
    for (const Pair& c : cases) {
        std::string s = c.in;
        DecodeQuotedPrintable(s);
        EXPECT_EQ(s, c.out) << c.in;
        // The size is computed without decoding, so it has to follow the same rules as the decoder
        // in each odd case. "nul=00x" is 7 characters and gives 5 bytes.
        EXPECT_EQ(QuotedPrintableDecodedSize(c.in), c.out.size()) << c.in;
    }
}

// Characters outside the alphabet are passed over, and padding does not end the data: "YWJj=ZGVm"
// gives "abc" and then "def".
TEST(Base64, DecodesAndSkipsWhatIsNotInTheAlphabet) {
    const Pair cases[] = {
        {"YWJj", "abc"},
        {"YWJjZA==", "abcd"},
        {"YWJjZGU=", "abcde"},
        {"YW\r\nJj", "abc"},
        {"YW*Jj", "abc"},
        {"YWJj=ZGVm", "abcdef"},
        {"AAEC", std::string("\0\1\2", 3)},
        {"", ""},
    };
    for (const Pair& c : cases) {
        EXPECT_EQ(DecodeBase64(c.in), c.out) << c.in;
        EXPECT_EQ(Base64DecodedSize(c.in), c.out.size()) << c.in;
    }
    // The callback gets the progress in percent. It must start at 0, end at 100 and never go back,
    // though a value may repeat.
    std::vector<int> seen;
    DecodeBase64(std::string(4000, 'A'), [&](int p) { seen.push_back(p); });
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), 100);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

// Attachment sizes are counted without decoding; texts keep their bytes
// when they need no conversion and are converted when they do.
TEST(Extract, SizesAndTextsOfEveryEncodingAndCharset) {
    // The body is as it travels and the text is the result in UTF-8. With no charset named, byte
    // 80 becomes the euro sign, as in windows-1252. A byte that is not valid UTF-8 becomes the
    // replacement character.
    struct Case {
        const char* encoding;
        const char* charset;
        std::string body;
        std::string text; // UTF-8
    } cases[] = {
        {"quoted-printable", "utf-8",
         "caf=C3=A9 =3D=\r\nsoft  \r\nend=", "caf\xC3\xA9 =soft\r\nend"},
        {"quoted-printable", "iso-8859-1", "caf=E9 cr=E8me", "caf\xC3\xA9 cr\xC3\xA8me"},
        {"quoted-printable", "", "price =80 5", "price \xE2\x82\xAC 5"},
        {"quoted-printable", "utf-8", "bad =FF byte", "bad \xEF\xBF\xBD byte"},
        {"base64", "utf-8", "Y2Fmw6k=\r\n", "caf\xC3\xA9"},
        {"base64", "us-ascii", "YWJj=ZGVm", "abcdef"},
        {"7bit", "us-ascii", "plain\r\ntext", "plain\r\ntext"},
    };
    for (const Case& c : cases) {
        std::string headers = std::string("Content-Type: text/plain") +
                              (*c.charset ? std::string("; charset=") + c.charset : "") +
                              "\r\nContent-Transfer-Encoding: " + c.encoding;
        MimeEntity e = ParseEntity(headers, c.body);
        // The size counts bytes after the transfer decoding but before the charset conversion. The
        // iso-8859-1 row has 10 such bytes, while its UTF-8 text takes 12.
        EXPECT_EQ(DecodedBodySize(e), DecodeBody(e).size()) << c.body;
        EXPECT_EQ(DecodeText(e), c.text) << c.body;
    }
}

// Long text is decoded and converted a slice at a time; every slice size
// gives what the whole text at once gives, whatever a slice boundary falls
// next to (escapes, soft breaks, blanks at a line end, a multi-byte
// character or a shift sequence of a stateful charset).
TEST(Extract, TextInSlicesEqualsTheWholeText) {
    const std::string lines = "caf=E9 cr=E8me =3D=\r\nsoft  \r\n=E4=B8=AD=E6=96=87 tail=20\r\n"
                              "blanks at the end \t \r\nbare\nline=\n=80 euro\r\n";
    struct Case {
        const char* charset;
        std::string body;
    } cases[] = {
        {"iso-8859-1", lines + lines + lines},
        {"windows-1250", lines + lines},
        {"", lines + lines},
        {"shift_jis", "=82=A0=82=A2=82=A4\r\n=82=A6=82\r\n=A8 x\r\n=82=A0=82=A2\r\n"},
        {"iso-2022-jp", "=1B$B$3$s=1B(B ab\r\n=1B$B$K$A=1B(B\r\ncd=1B$B$O\r\n=1B(B\r\n"},
        {"utf-16le", "a=00b=00=\r\n=3D=D8\r\n=00=DE c=00\r\n"},
        {"windows-1255", "=F9=EC=E5=ED\r\n=F9=EC=E5=ED=FF=E0\r\n=E0=E1\r\n"},
        {"no-such-charset", lines},
        {"us-ascii", lines},
    };
    for (const Case& c : cases) {
        std::string headers = std::string("Content-Type: text/plain") +
                              (*c.charset ? std::string("; charset=") + c.charset : "") +
                              "\r\nContent-Transfer-Encoding: quoted-printable";
        MimeEntity e = ParseEntity(headers, c.body);
        // A slice as long as the body means a single slice, and its result is the reference for
        // the rest. For all charsets but windows-1255 the test proves only that the slices agree,
        // not that the text itself is right.
        const std::string whole = DecodeText(e, c.body.size());
        if (std::string(c.charset) == "windows-1255") {
            // A letter the converter holds back for a vowel point is not lost
            // at the end nor before an undefined byte.
            EXPECT_EQ(whole, "\u05E9\u05DC\u05D5\u05DD\r\n\u05E9\u05DC\u05D5\u05DD\uFFFD"
                             "\u05D0\r\n\u05D0\u05D1\r\n");
        }
        // Slices of one byte cut through every escape and every multi-byte character, so the
        // decoder must carry its unfinished state from one slice to the next.
        for (size_t slice = 1; slice < c.body.size(); ++slice) {
            ASSERT_EQ(DecodeText(e, slice), whole) << c.charset << ", slices of " << slice;
        }
    }
}

// Neighbouring words in one charset must be joined as bytes before conversion: "xQ==" is C5 and
// "uw==" is BB, and only together are they the letter Ż. Malformed words stay as they were, and
// "_" means a blank only inside a Q word.
TEST(EncodedWords, BothFormsAndTheirCharsets) {
    const Pair cases[] = {
        {"=?iso-8859-2?Q?Za=BF=F3=B3=E6_g=EA=B6l=B1?=", "Zażółć gęślą"},
        {"=?UTF-8?B?xbvDs8WCdw==?=", "Żółw"},
        {"=?utf-8?q?a?= =?utf-8?q?b?=", "ab"},      // blanks between words vanish
        {"=?utf-8?q?a?=\r\n =?utf-8?q?b?=", "ab"},  // also over a fold
        {"=?utf-8?B?xQ==?= =?utf-8?B?uw==?=", "Ż"}, // one character in two words
        {"Re: =?windows-1251?B?z/Dl?= x", "Re: Пре x"},
        {"=?utf-8*pl?Q?=C4=85?=", "ą"}, // RFC 2231 language
        {"a =?bogus", "a =?bogus"},     // not a word
        {"=?utf-8?X?abc?=", "=?utf-8?X?abc?="},
        {"snake_case", "snake_case"}, // only inside Q words
        {"caf\xE9", "café"},          // raw 8-bit: windows-1252
        {"caf\xC3\xA9", "café"},      // raw UTF-8 kept
    };
    for (const Pair& c : cases) {
        std::string s = c.in;
        DecodeEncodedWords(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
}

// A name matches only at the start of a header line, so "Subject:" inside X-Note is not found and
// "Note" does not match X-Note. The index counts repeated headers from 0, and one past the last
// gives an empty string. A fold becomes a single blank.
TEST(Headers, FoldsCaseAndPosition) {
    std::string raw = "subject: first\r\n\tsecond\r\nX-Note: Subject: not this\r\nReceived: a\r\n"
                      "Received: b\r\n c\r\n\r\nSubject: in the body\r\n";
    EXPECT_EQ(GetHeader(raw, "Subject"), "first second");
    EXPECT_EQ(GetHeader(raw, "Received", 1), "b c");
    EXPECT_EQ(GetHeader(raw, "Received", 2), "");
    EXPECT_EQ(GetHeader(raw, "Note"), "");
    EXPECT_EQ(GetHeader("From: a@b\nTo: c@d\n\nbody", "To"), "c@d"); // LF-only file
    EXPECT_EQ(GetHeader("Subject: no body", "Subject"), "no body");
}

TEST(Headers, ParametersQuotedUnquotedAndRfc2231) {
    // The numbered pieces of title are joined, and only the piece marked with a trailing "*" is
    // percent-decoded, giving "Ż" followed by "-x". Where name and name* both occur, the extended
    // form wins. The main token is put in lower case, while parameter values keep theirs.
    StructuredValue v = ParseStructuredValue(
        "Multipart/Mixed; boundary=abc; charset=\"a;b\\\"c\"; title*0*=utf-8''%C5%BB;"
        " title*1=\"-x\"; name=plain; name*=iso-8859-1''caf%E9");
    EXPECT_EQ(v.token, "multipart/mixed");
    EXPECT_EQ(v.Param("boundary"), "abc");
    EXPECT_EQ(v.Param("charset"), "a;b\"c");
    EXPECT_EQ(v.Param("title"), "Ż-x");
    EXPECT_EQ(v.Param("name"), "café");
    EXPECT_EQ(GetCharset("Content-Type: text/plain; charset=ISO-8859-2\r\n", false), "ISO-8859-2");
    EXPECT_EQ(GetCharset("Content-Type: text/plain; charset=\"koi8-r\"\r\n", false), "koi8-r");
    // With the second argument true and no header to go by, the result is a longer text that
    // contains the default charset.
    EXPECT_NE(GetCharset("", true).find("charset=utf-8"), std::string::npos);
}

// Line breaks in the source count as blanks, and only tags make new lines. In the list row, the
// opening and closing tags and both items give one break each. Script and style contents vanish
// whatever the case of their tags. Unknown entities and a lone "<" stay as text.
TEST(HtmlText, TagsBreaksEntitiesAndScripts) {
    const Pair cases[] = {
        {"<p>a<br>b</p>", "\r\na\r\nb\r\n"},
        {"one\r\n  two", "one two"},
        {"<ul><li>x<LI>y</ul>", "\r\n\r\n * x\r\n * y\r\n"},
        {"a<hr>b", "a\r\n_______________________________\r\nb"},
        {"x<script>alert(1)</script>y<STYLE>p{}</Style>z", "xyz"},
        {"a<!-- hidden -->b", "ab"},
        {"&amp;&lt;&#233;&#x20AC;&nbsp;&bogus;", "&<é€ &bogus;"},
        {"1 < 2", "1 < 2"},
    };
    for (const Pair& c : cases) {
        std::string s = c.in;
        HtmlToText(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
}

// The three accepted forms name one instant, 08:00 UTC: 10:00 less two hours, 08:00 GMT, and 01:00
// plus the seven hours of PDT. Weekday and seconds may be missing, a two-digit 24 means 2024, and
// a trailing comment is ignored.
TEST(MailDate, ReadsCurrentAndObsoleteForms) {
    int64_t t = 0;
    ASSERT_TRUE(ParseMailDate("Tue, 4 Jun 2024 10:00:00 +0200", t));
    EXPECT_EQ(t, 1717488000);
    ASSERT_TRUE(ParseMailDate("4 Jun 24 08:00 GMT", t));
    EXPECT_EQ(t, 1717488000);
    ASSERT_TRUE(ParseMailDate("Tue, 04 Jun 2024 01:00:00 PDT (Pacific)", t));
    EXPECT_EQ(t, 1717488000);
    EXPECT_FALSE(ParseMailDate("yesterday", t));
    EXPECT_FALSE(ParseMailDate("", t));
}

// One text in two forms, each with its own charset. The plain part has a soft break in the middle
// of its sentence, and the HTML part names no transfer encoding and carries raw UTF-8.
const char* const kAlternative =
    "From: a@example.org\r\nContent-Type: multipart/alternative; boundary=\"XX\"\r\n\r\n"
    "--XX\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n\r\nCaf=E9 =\r\nau lait\r\n"
    "--XX\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<b>Caf\xC3\xA9</b>\r\n--XX--\r\n";

// The Extract functions rewrite the string they are given, so each call gets its own copy of the
// body. When there is no HTML, ExtractHtml returns false and leaves the string alone.
TEST(Extract, AlternativeGivesPlainAndHtml) {
    MessageParts p = SplitMessage(kAlternative);
    std::string text(p.body);
    ExtractPlainText(text, p.headers);
    EXPECT_EQ(text, "Café au lait");
    std::string html(p.body);
    EXPECT_TRUE(ExtractHtml(html, p.headers));
    EXPECT_EQ(html, "<b>Café</b>");
    std::string plainOnly = "just text";
    EXPECT_FALSE(ExtractHtml(plainOnly, "Subject: x\r\n"));
    EXPECT_EQ(plainOnly, "just text");
    long long end = FindPartEnd(p.body, 0, p.headers);
    ASSERT_GE(end, 0);
    // The line break before a delimiter belongs to the delimiter, so the part ends in front of it.
    // Otherwise each text would gain an extra line.
    EXPECT_EQ(p.body.substr(static_cast<size_t>(end), 6), "\r\n--XX");
    // The offset selects the part whose headers are consulted, so two places in one body give
    // different answers.
    EXPECT_EQ(GetTransferEncoding(p.body, p.body.find("Caf=E9")), "quoted-printable");
    EXPECT_EQ(GetTransferEncoding(p.body, p.body.find("<b>")), "");
}

// Without a multipart header the whole body is the one part, and the headers passed alongside
// decide how it is treated.
TEST(Extract, TopLevelHtmlAndBase64) {
    std::string body = "<html>line one<br>line two</html>";
    ExtractPlainText(body, "Content-Type: text/html\r\n");
    EXPECT_EQ(body, "line one\r\nline two");
    std::string b64 = "SGVsbG8gd29ybGQ=\r\n";
    ExtractPlainText(b64, "Content-Transfer-Encoding: base64\r\n");
    EXPECT_EQ(b64, "Hello world");
}

// The base64 payload is the six bytes 00 01 02 00 FF 00. A NUL in the middle and another at the
// end reveal any step that handles the data as a C string.
std::string AttachmentMessage(const std::string& disposition) {
    return "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
           "Content-Type: text/plain\r\n\r\nhi\r\n--b\r\n"
           "Content-Type: application/octet-stream\r\n"
           "Content-Disposition: " +
           disposition +
           "\r\nContent-ID: <part1@x>\r\nContent-Transfer-Encoding: base64\r\n\r\n"
           "AAECAP8A\r\n--b--\r\n";
}

// Several names become paths only after decoding, such as "%2E%2E%2Fup", which is "../up", so the
// name has to be cleaned after decoding and not before. The last row has no name at all and must
// still give a saved file.
TEST(Extract, HostileNamesStayInsideTheFolder) {
    const char* names[] = {
        "attachment; filename=\"../../x\"",
        "attachment; filename=\"/etc/passwd\"",
        "attachment; filename=\"..\"",
        "attachment; filename=\"a\\\\..\\\\b\"",
        "attachment; filename*=utf-8''%2E%2E%2Fup",
        "attachment; filename=\"tab\tnew\x01line\"",
        "attachment; filename=\"=?utf-8?Q?=2E=2E=2Fq?=\"",
        "attachment",
    };
    for (const char* d : names) {
        // The target is a subfolder of the temporary root, so a file written one level too high
        // still lands where the count below finds it.
        test::TempFolder root;
        std::string folder = root / "preview";
        ASSERT_TRUE(std::filesystem::create_directory(folder));
        std::string raw = AttachmentMessage(d);
        MessageParts p = SplitMessage(raw);
        AttachmentList list = ExtractAttachments(folder, p.body, true, p.headers);
        ASSERT_EQ(list.Count(), 1u) << d;
        ASSERT_FALSE(list.savedPaths[0].empty()) << d;
        // canonical resolves links and ".." and throws if the file does not exist. The folder goes
        // through it too, because the temporary path may itself contain a link.
        std::filesystem::path saved = std::filesystem::canonical(list.savedPaths[0]);
        EXPECT_EQ(saved.parent_path(), std::filesystem::canonical(folder)) << d;
        std::string bytes;
        ASSERT_TRUE(ReadWholeFile(list.savedPaths[0], bytes));
        EXPECT_EQ(bytes, std::string("\0\1\2\0\xFF\0", 6)) << d; // NUL bytes kept
        EXPECT_EQ(list.references[0], "cid:part1@x");
        size_t inRoot = 0;
        for (auto& e : std::filesystem::recursive_directory_iterator(root.Path())) {
            inRoot += e.is_regular_file() ? 1 : 0;
        }
        EXPECT_EQ(inRoot, 1u) << d;
    }
}

// Neither part has a Content-Disposition, so the name comes from Content-Type. The second file
// gets its number before the extension, and both entries still list their parts in message order.
TEST(Extract, SameNameTwiceKeepsBothAndEncodedNamesAreListed) {
    test::TempFolder folder;
    std::string raw =
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
        "Content-Type: image/png; name=\"=?utf-8?B?xbvDs8WCdy5wbmc=?=\"\r\n\r\n"
        "one\r\n--b\r\nContent-Type: image/png; name=\"=?utf-8?B?xbvDs8WCdy5wbmc=?=\"\r\n"
        "\r\ntwo\r\n--b--\r\n";
    MessageParts p = SplitMessage(raw);
    AttachmentList list = ExtractAttachments(folder.Path(), p.body, true, p.headers);
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.names[0], "Żółw.png");
    EXPECT_EQ(list.types[1], "image/png");
    EXPECT_EQ(list.savedPaths[0], folder / "Żółw.png");
    EXPECT_EQ(list.savedPaths[1], folder / "Żółw (1).png");
    std::string a;
    std::string b;
    ReadWholeFile(list.savedPaths[0], a);
    ReadWholeFile(list.savedPaths[1], b);
    EXPECT_EQ(a, "one");
    EXPECT_EQ(b, "two");
    // Counting without saving writes nothing.
    test::TempFolder empty;
    // With the third argument false the same parts are listed, but the folder is left untouched.
    EXPECT_EQ(ExtractAttachments(empty.Path(), p.body, false, p.headers).Count(), 2u);
    EXPECT_TRUE(std::filesystem::is_empty(empty.Path()));
}

// The inner multipart is closed and the outer one is not. The last part then runs to the end of
// the message and keeps its final line break, which makes 5 bytes instead of 3.
TEST(Extract, NestingAndMissingCloseDelimiter) {
    std::string raw = "Content-Type: multipart/mixed; boundary=outer\r\n\r\n--outer\r\n"
                      "Content-Type: multipart/alternative; boundary=inner\r\n\r\n--inner\r\n"
                      "Content-Type: text/plain\r\n\r\ndeep text\r\n--inner--\r\n--outer\r\n"
                      "Content-Type: text/csv; name=t.csv\r\n\r\na,b\r\n";
    DecodedMessage m = DecodeMessage(raw);
    EXPECT_EQ(m.text, "deep text");
    ASSERT_EQ(m.attachments.size(), 1u);
    EXPECT_EQ(m.attachments[0].name, "t.csv");
    EXPECT_EQ(m.attachments[0].size, 5u); // runs to the end: "a,b\r\n"
}

// Each of the 5000 levels opens a boundary of its own and none is closed, so a parser with one
// unbounded call per level would run out of stack. The check accepts zero or one attachment,
// leaving open what becomes of the content below the depth limit.
TEST(Extract, DeepNestingIsBounded) {
    std::string raw;
    for (int i = 0; i < 5000; ++i) {
        raw += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" +
               std::to_string(i) + "\r\n";
    }
    raw += "\r\ntext\r\n";
    DecodedMessage m = DecodeMessage(raw); // must not exhaust the stack
    EXPECT_TRUE(m.attachments.size() <= 1u);
}

} // namespace
