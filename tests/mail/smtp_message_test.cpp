/*
 * Checks an outgoing mail from its smallest parts up to whole sends. First come the pure text
 * steps: date, base64, dot stuffing, line ends, quoted-printable, header checks and layout. Then
 * the parser of server replies gets good and bad lines. The last tests run the sender against a
 * scripted peer on the local machine or against port 1, where no server is expected, and look at
 * the bytes sent, the copy kept and the boxes shown to the user.
 */
#include "common/confirmation.h"
#include "common/settings_key.h"
#include "common/ui_bridge.h"
#include "mail/outgoing_message.h"
#include "mail/smtp_automatic.h"
#include "mail/smtp_reply.h"
#include "mail/smtp_sender.h"
#include "tests/mail/local_peer.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

using namespace mornbell;
using namespace mornbell::mail;
using test::LocalPeer;

namespace {

// Takes the year and month as people write them and shifts them to what std::tm holds, years from
// 1900 and months from 0. The weekday, 0 for Sunday, is not worked out from the date, so the
// caller must pass the right one.
std::tm LocalTime(int year, int mon, int mday, int wday, int h, int m, int s) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = mon - 1;
    t.tm_mday = mday;
    t.tm_wday = wday;
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;
    return t;
}

// The offset is in seconds and need not be whole hours: 19800 is 5 h 30 min, written +0530, and
// -12600 is -0330. The sign has to be split off first, so that minutes do not come out negative.
TEST(DateHeader, ZoneOffsetKeepsItsMinutesAndSign) {
    struct Case {
        long offset;
        const char* end;
    } cases[] = {{3600, "+0100"},   {0, "+0000"},     {19800, "+0530"}, {-12600, "-0330"},
                 {-36000, "-1000"}, {45900, "+1245"}, {-3600, "-0100"}};
    std::tm t = LocalTime(2026, 12, 17, 4, 0, 30, 7);
    for (const Case& c : cases) {
        EXPECT_EQ(BuildDateHeaderFor(t, c.offset),
                  std::string("Date: Thu, 17 Dec 2026 00:30:07 ") + c.end);
    }
    EXPECT_EQ(BuildDateHeaderFor(LocalTime(2027, 1, 4, 1, 9, 5, 7), 3600),
              "Date: Mon, 04 Jan 2027 09:05:07 +0100");
}

TEST(Base64, LinesOf76AndPadding) {
    EXPECT_EQ(Base64Encode("", "f", nullptr), "");
    EXPECT_EQ(Base64Encode("M", "f", nullptr), "TQ==");
    EXPECT_EQ(Base64Encode("Ma", "f", nullptr), "TWE=");
    EXPECT_EQ(Base64Encode("Man", "f", nullptr), "TWFu");
    std::string line = Base64Encode(std::string(57, '\xff'), "f", nullptr);
    EXPECT_EQ(line, std::string(76, '/') + "\r\n");
    // 58 bytes are one full line of 57, giving 76 characters and a CRLF, plus one byte that
    // becomes "AA==". The last, short line gets no CRLF, so the size is 76 + 2 + 4 = 82.
    std::string two = Base64Encode(std::string(58, '\0'), "f", nullptr);
    EXPECT_EQ(two, std::string(76, 'A') + "\r\nAA==");
    EXPECT_EQ(Base64Size(58), two.size());
    // Pieces of whole triples give the same text as one piece.
    std::string bytes;
    for (int i = 0; i < 1000; ++i) {
        bytes += static_cast<char>(i * 7);
    }
    std::string pieces;
    // Carries the position in the current line from one call to the next. The first 300 bytes make
    // 400 characters, five lines of 76 and 20 more, so the second call must go on at column 20. A
    // first piece not divisible by three would put padding in the middle.
    size_t column = 0;
    AppendBase64(bytes.substr(0, 300), pieces, column);
    AppendBase64(bytes.substr(300), pieces, column);
    EXPECT_EQ(pieces, Base64Encode(bytes, "f", nullptr));
}

struct Collect : SmtpStatusSink {
    std::vector<std::string> texts;
    void ShowStatus(const std::string& t) override { texts.push_back(t); }
};

TEST(Base64, ProgressShownOnlyWhenItChanges) {
    Collect sink;
    // Three equal blocks of 14,592 bytes give three texts, the first with 0 % and the third with
    // 66 %. The figure is what was done before a block, so 100 % is not shown.
    Base64Encode(std::string(57 * 256 * 3, 'x'), "a.bin", &sink);
    ASSERT_EQ(sink.texts.size(), 3u);
    EXPECT_NE(sink.texts[0].find("a.bin  (0 %)"), std::string::npos);
    EXPECT_NE(sink.texts[2].find("a.bin  (66 %)"), std::string::npos);
}

// Cuts the same text in two at each possible place, including an empty first or second piece. The
// stuffer has to remember between calls whether it stands at a line start: a cut at 7 falls
// between "b\r\n" and the dot that needs doubling. The first byte of the message counts as a line
// start too.
TEST(DotStuffer, EveryLineStartIsStuffedWhateverThePieces) {
    std::string in = ".a\r\nb\r\n.\r\n..c\r\nd.e\r\n.";
    std::string want = "..a\r\nb\r\n..\r\n...c\r\nd.e\r\n..";
    for (size_t cut = 0; cut <= in.size(); ++cut) {
        DotStuffer s;
        std::string out;
        s.Feed(std::string_view(in).substr(0, cut), out);
        s.Feed(std::string_view(in).substr(cut), out);
        EXPECT_EQ(out, want) << cut;
    }
}

TEST(LineEnds, BareCrAndLfBecomeCrLf) {
    // An existing CRLF stays one line break; it must not be read as a bare CR followed by a bare
    // LF.
    EXPECT_EQ(NormaliseLineEnds("a\nb\rc\r\nd\n\n"), "a\r\nb\r\nc\r\nd\r\n\r\n");
    EXPECT_FALSE(NeedsTransferEncoding("plain\r\ntext"));
    EXPECT_TRUE(NeedsTransferEncoding("caf\xc3\xa9"));
    // SMTP allows 998 characters in a line without its CRLF, so 999 need an encoding, while two
    // lines of 998 do not.
    EXPECT_TRUE(NeedsTransferEncoding(std::string(999, 'x')));
    EXPECT_FALSE(NeedsTransferEncoding(std::string(998, 'x') + "\r\n" + std::string(998, 'y')));
}

TEST(QuotedPrintable, EncodesWhatSevenBitCannotCarry) {
    // A blank or tab at the end of a line is written as =20 or =09, since mail servers may strip
    // it there. The equals sign introduces an escape and so has to be escaped itself.
    EXPECT_EQ(QuotedPrintable("caf\xc3\xa9 = ok \r\nnext\t"), "caf=C3=A9 =3D ok=20\r\nnext=09");
    std::string out = QuotedPrintable(std::string(200, 'x'));
    EXPECT_EQ(out.substr(75, 3), "=\r\n");
    // Walks the lines and skips the two bytes of each CRLF. The last line has none, so its end is
    // the end of the text, and start then lies past it and ends the loop. The "=" of a soft break
    // counts towards the 76.
    for (size_t start = 0, end; start < out.size(); start = end + 2) {
        end = out.find("\r\n", start);
        end = end == std::string::npos ? out.size() : end;
        EXPECT_LE(end - start, 76u);
    }
}

// A line break inside a value would end that header and start another, as "x\r\nBcc: e@x" would
// add a recipient header. CR alone, LF alone and NUL are refused as well, in each of the four
// fields.
TEST(Headers, LineBreaksAreRefusedInEveryField) {
    OutgoingHeaders ok{"me@example.org", "you@example.net", "", "Hi"};
    EXPECT_EQ(CheckOutgoingHeaders(ok), "");
    for (int field = 0; field < 4; ++field) {
        for (const std::string& bad :
             std::vector<std::string>{"x\r\nBcc: e@x", "x\ny", "x\rY", std::string("x\0y", 3)}) {
            OutgoingHeaders h = ok;
            // The pointers let the index choose the field to spoil. The copy is new on each pass,
            // so the other three fields hold accepted values and the problem found must come from
            // this one.
            std::string* target[] = {&h.from, &h.to, &h.cc, &h.subject};
            *target[field] = bad;
            EXPECT_NE(CheckOutgoingHeaders(h).find("line break"), std::string::npos) << field;
        }
    }
    EXPECT_FALSE(CheckOutgoingHeaders({"me@x", "", "", "s"}).empty());
}

// To and Cc may each hold several addresses, and the problem reported names the one that failed.
// An empty Cc is accepted, but a recipient field made of separators alone counts as having no
// address.
TEST(Headers, EveryRecipientAndCcAddressMustBeAnAddress) {
    struct Case {
        const char* to;
        const char* cc;
        const char* problem; // empty: accepted
        const char* named;   // the address the problem names
    } cases[] = {
        {"you@example.net", "", "", ""},
        {"you@example.net", "c@example.net", "", ""},
        {" you@example.net ", "", "", ""},
        {"a@example.net, b@example.net;c@example.net", "d@example.net; e@example.net", "", ""},
        {"not an address", "", "recipient address is not an e-mail address", "not an address"},
        {"you.example.net", "", "recipient address is not an e-mail address", "you.example.net"},
        {"a b@example.net", "", "recipient address is not an e-mail address", "a b@example.net"},
        {"a@example.net, nobody", "", "recipient address is not an e-mail address", "nobody"},
        {" , ;", "", "recipient address is not an e-mail address", ""},
        {"you@example.net", "c\t@example.net", "Cc address is not an e-mail address",
         "c\t@example.net"},
        {"you@example.net", "nobody", "Cc address is not an e-mail address", "nobody"},
        {"you@example.net", "c@example.net, x", "Cc address is not an e-mail address", "x"},
    };
    for (const Case& c : cases) {
        std::string problem = CheckOutgoingHeaders({"me@example.org", c.to, c.cc, "s"});
        if (*c.problem == '\0') {
            EXPECT_EQ(problem, "") << c.to << " / " << c.cc;
        } else {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
            // Where no address is named the search text is empty and matches anything, so for " ,
            // ;" the line above does the checking.
            EXPECT_NE(problem.find(c.named), std::string::npos) << problem;
        }
    }
}

TEST(Headers, RecipientsSplitOnCommasAndSemicolons) {
    EXPECT_EQ(SplitRecipients(" a@x ,b@y;; c@z "),
              (std::vector<std::string>{"a@x", "b@y", "c@z"}));
    EXPECT_TRUE(SplitRecipients("").empty());
    EXPECT_TRUE(SplitRecipients(" ; , ").empty());
}

TEST(Headers, NonAsciiSubjectBecomesEncodedWords) {
    EXPECT_EQ(EncodeHeaderText("Plain subject"), "Plain subject");
    // The literal is split because a "d" directly after \xb3 would be read as another hex digit.
    EXPECT_EQ(EncodeHeaderText("\xc5\x81\xc3\xb3"
                               "d\xc5\xba"),
              "=?utf-8?B?xYHDs2TFug==?=");
    // 80 bytes become 108 base64 characters, more than the 75 an encoded word may have, so the
    // text must be split into words on folded lines.
    std::string longText;
    for (int i = 0; i < 40; ++i) {
        longText += "\xc5\x82";
    }
    std::string words = EncodeHeaderText(longText);
    EXPECT_NE(words.find("?=\r\n =?utf-8?B?"), std::string::npos);
}

TEST(Layout, PlainMessageHeadersInOrder) {
    std::string text = BuildPlainContent({"me@x.org", "you@y.net", "c@z.net", "Subj"}, "Body",
                                         "Date: D", "<id@x.org>");
    EXPECT_EQ(text, "Date: D\r\nSubject: Subj\r\nTo: you@y.net\r\nCc: c@z.net\r\nFrom: me@x.org\r\n"
                    "X-mailer: Mornbell (" +
                        std::string(kPromotionalLine) +
                        ")\r\nMessage-ID: <id@x.org>\r\n\r\nBody\r\n");
}

TEST(Layout, ContentTypesByExtension) {
    ContentTypeTable t;
    t.LoadText("# comment\napplication/pdf pdf\nimage/jpeg jpeg jpg jpe\n");
    EXPECT_EQ(t.TypeOf("a.PDF"), "application/pdf");
    EXPECT_EQ(t.TypeOf("photo.jpg"), "image/jpeg");
    EXPECT_EQ(t.TypeOf("README"), "application/unknown");
    EXPECT_EQ(t.TypeOf("x.unknownext"), "application/unknown");
    EXPECT_EQ(t.TypeOf("trailing."), "application/unknown");
    EXPECT_EQ(BareFileName("/a/b/c.txt"), "c.txt");
}

// A hyphen after the three digits announces more lines; a blank or nothing at all ends the reply.
// All lines must carry the same code, and a reply that passes the line limit fails even when its
// next line would be a final one.
TEST(ReplyParser, MultiLineRepliesAndBadLines) {
    SmtpReplyParser p;
    EXPECT_EQ(p.Feed("250-first"), SmtpReplyParser::State::NeedMore);
    EXPECT_EQ(p.Feed("250-STARTTLS"), SmtpReplyParser::State::NeedMore);
    EXPECT_EQ(p.Feed("250-auth plain LOGIN"), SmtpReplyParser::State::NeedMore);
    EXPECT_EQ(p.Feed("250 HELP"), SmtpReplyParser::State::Done);
    EXPECT_EQ(p.Reply().code, 250);
    EXPECT_EQ(p.Reply().Text(), "250-first\r\n250-STARTTLS\r\n250-auth plain LOGIN\r\n250 HELP");
    SmtpCapabilities caps = SmtpCapabilities::FromEhlo(p.Reply());
    EXPECT_TRUE(caps.startTls && caps.auth && caps.authPlain && caps.authLogin);

    for (std::string bad : {"25", "abc hello", "2500 x", "250x", ""}) {
        SmtpReplyParser q;
        EXPECT_EQ(q.Feed(bad), SmtpReplyParser::State::Failed) << bad;
    }
    SmtpReplyParser mixed;
    mixed.Feed("250-a");
    EXPECT_EQ(mixed.Feed("251 b"), SmtpReplyParser::State::Failed);
    SmtpReplyParser endless;
    for (size_t i = 0; i < kSmtpReplyLinesMax; ++i) {
        endless.Feed("250-x");
    }
    EXPECT_EQ(endless.Feed("250 x"), SmtpReplyParser::State::Failed);
    SmtpReplyParser bare;
    EXPECT_EQ(bare.Feed("220"), SmtpReplyParser::State::Done);
}

// A server that accepts one message and keeps its data.
// One message accepted; `data` is filled before the final reply, so that it
// is complete when the client returns.
void AcceptOne(int fd, std::string& data) {
    // The script answers a fixed number of commands: greeting, EHLO, MAIL, one RCPT, DATA. With a
    // second recipient the 354 would answer RCPT instead of DATA, so use this for messages to one
    // address.
    LocalPeer::Write(fd, "220 hi\r\n");
    LocalPeer::ReadUntil(fd, "\r\n");
    LocalPeer::Write(fd, "250 hi\r\n");
    LocalPeer::ReadUntil(fd, "\r\n");
    LocalPeer::Write(fd, "250 ok\r\n");
    LocalPeer::ReadUntil(fd, "\r\n");
    LocalPeer::Write(fd, "250 ok\r\n");
    LocalPeer::ReadUntil(fd, "\r\n");
    LocalPeer::Write(fd, "354 go\r\n");
    data = LocalPeer::ReadUntil(fd, "\r\n.\r\n");
    LocalPeer::Write(fd, "250 queued\r\n");
}

SmtpServer Local(int port) {
    SmtpServer s = SmtpServer::Plain("127.0.0.1");
    s.port = port;
    s.timeoutMs = 2000;
    return s;
}

// Gathers the pieces in pending and files them as a copy when the server accepted the message.
// Beginning a new copy overwrites what a refused one left behind.
struct Keeper : SentCopyKeeper {
    std::vector<std::string> copies;
    std::string pending;
    void BeginSentCopy(size_t, std::string_view head) override { pending = head; }
    void AddToSentCopy(std::string_view piece) override { pending += piece; }
    bool EndSentCopy(bool accepted) override {
        if (accepted) {
            copies.push_back(pending);
        }
        return accepted;
    }
};

TEST(Sender, SentCopyOfAPlainMessage) {
    // Declared before the peer, whose handler writes into it by reference, so that it is destroyed
    // after the peer.
    std::string data;
    LocalPeer peer([&](int fd) { AcceptOne(fd, data); });
    SmtpSender sender;
    Keeper keeper;
    sender.SetSentCopyKeeper(&keeper);
    ASSERT_TRUE(
        sender.SendPlain("me@x.org", "you@y.net", "S", ".dot\nline", Local(peer.Port()), nullptr))
        << sender.ErrorText;
    ASSERT_EQ(keeper.copies.size(), 1u);
    const std::string& copy = keeper.copies[0];
    EXPECT_EQ(copy.rfind("Return-Path: <me@x.org>\r\nDelivered-To: <you@y.net>\r\nDate: ", 0), 0u);
    // The two lines in front of the date take 25 + 27 = 52 bytes, so a search from 60 passes the
    // first Date header and would find a second one.
    EXPECT_EQ(copy.find("Date: ", 60), std::string::npos);
    EXPECT_NE(copy.find("\r\n\r\n.dot\r\nline\r\n"), std::string::npos);
    // The wire carries the doubled dot, while the copy checked above keeps the single one. The
    // empty line before the final dot comes from the CRLF that ends the content and the one that
    // opens the end-of-data mark.
    EXPECT_NE(data.find("\r\n\r\n..dot\r\nline\r\n\r\n.\r\n"), std::string::npos);
}

TEST(Sender, UnreadableAttachmentFailsTheSend) {
    SmtpSender sender;
    Keeper keeper;
    sender.SetSentCopyKeeper(&keeper);
    // The missing file must be reported by name, and the keeper must end up without a copy.
    EXPECT_FALSE(sender.SendWithAttachments("me@x.org", "you@y.net", "S", "b", Local(1),
                                            {"/nonexistent/file.txt"}, nullptr));
    EXPECT_NE(sender.ErrorText.find("/nonexistent/file.txt"), std::string::npos);
    EXPECT_TRUE(keeper.copies.empty());
}

// Set() stores "1" under the confirmations key, which turns off the box of that name. The bridge
// answers each box at once with the number it was made with and records the box in asked, so the
// tests can count boxes and look at their icons.
class Automatic : public ::testing::Test {
protected:
    void Set(const std::string& name) {
        CSettingsKey key;
        ASSERT_TRUE(key.OpenOrCreate(Hive::CurrentUser, kConfirmationsKey));
        key.WriteString(name, "1");
    }
    test::TempSettingsStore store;
};

TEST_F(Automatic, AskedNoSendsNothing) {
    // Answer 2 is No to the question whether to send. No second box follows, although port 1 would
    // have made a send fail.
    ImmediateUiBridge ui(2);
    EXPECT_FALSE(SendAutomaticMessage(ui, "to@x", "body", "me@x", Local(1), "s", true, 0));
    ASSERT_EQ(ui.asked.size(), 1u);
    EXPECT_EQ(ui.asked[0].iconKind, kIconQuestion);
}

TEST_F(Automatic, SuppressedAskSendsAndReportsSuccess) {
    Set("DONT_SHOW_auto_response_ask_if_cancel");
    std::string data;
    LocalPeer peer([&](int fd) { AcceptOne(fd, data); });
    ImmediateUiBridge ui(1);
    EXPECT_TRUE(SendAutomaticMessage(ui, "to@x", "reply text", "me@x", Local(peer.Port()), "Re: s",
                                     false, 0));
    ASSERT_EQ(ui.asked.size(), 1u);
    EXPECT_EQ(ui.asked[0].iconKind, kIconInformation);
    EXPECT_NE(data.find("reply text"), std::string::npos);
}

TEST_F(Automatic, FailureShowsTheErrorBoxWithTheServer) {
    ImmediateUiBridge ui(1);
    EXPECT_FALSE(SendAutomaticMessage(ui, "to@x", "b", "me@x", Local(1), "s", true, 0));
    // The question comes first, is answered with Yes, and the error box follows. With the setting
    // below just the question remains, and the failure still shows in the return value.
    ASSERT_EQ(ui.asked.size(), 2u);
    EXPECT_EQ(ui.asked[1].iconKind, kIconError);
    EXPECT_NE(ui.asked[1].text.find("127.0.0.1"), std::string::npos);
    Set("_Setup_mobile_DONOT_ShowErrors");
    ImmediateUiBridge quiet(1);
    EXPECT_FALSE(SendAutomaticMessage(quiet, "to@x", "b", "me@x", Local(1), "s", true, 0));
    EXPECT_EQ(quiet.asked.size(), 1u);
}

} // namespace
