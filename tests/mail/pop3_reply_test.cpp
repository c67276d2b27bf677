/*
 * Checks how single POP3 reply lines are parsed, how dot-ended replies are collected within limits
 * on lines and bytes, and how headers are read from message text. The parsers return false for
 * malformed input. A budget is made for the reply expected, and a collector or meter uses it up
 * line by line until it takes no more.
 */
#include "mail/mime_header.h"
#include "mail/pop3_limits.h"
#include "mail/pop3_reply.h"

#include <gtest/gtest.h>

#include <vector>

using namespace mornbell::mail;

namespace {

// The status is matched in any case and must open the line, so "-ERR +OK" is negative. A STAT
// count past 2147483647 or a size past 2^64 - 1 makes the parse fail instead of wrapping.
TEST(Pop3Reply, StatusAndStat) {
    EXPECT_TRUE(IsPositiveReply("+OK"));
    EXPECT_TRUE(IsPositiveReply("+ok fine"));
    EXPECT_FALSE(IsPositiveReply("-ERR +OK"));
    EXPECT_FALSE(IsPositiveReply("+O"));
    struct Case {
        const char* line;
        bool ok;
        int count;
        uint64_t size;
    } cases[] = {
        {"+OK 2 320", true, 2, 320},
        {"+OK\t0\t0", true, 0, 0},
        {"+OK 2147483647 18446744073709551615", true, 2147483647, UINT64_MAX},
        {"+OK 2147483648 1", false, 0, 0},
        {"+OK 1 18446744073709551616", false, 0, 0},
        {"+OK 2", false, 0, 0},
        {"+OK -1 5", false, 0, 0},
        {"+OK2 5", false, 0, 0},
        {"-ERR 2 5", false, 0, 0},
    };
    for (const Case& c : cases) {
        // The outputs start at values no case expects, so a parser that returns true without
        // writing them is caught.
        int count = -7;
        uint64_t size = 7;
        EXPECT_EQ(ParseStatReply(c.line, count, size), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(count, c.count);
            EXPECT_EQ(size, c.size);
        }
    }
}

TEST(Pop3Reply, ListingLines) {
    int n = 0;
    uint32_t size = 0;
    EXPECT_TRUE(ParseListLine("3 4294967295", n, size));
    EXPECT_EQ(n, 3);
    EXPECT_EQ(size, 4294967295u);
    // Refused in turn: number zero, a size one past 32 bits, a non-number, a missing size, text
    // after the size, and a number too big for int.
    for (const char* bad : {"0 5", "3 4294967296", "x 5", "3", "3 5x", "99999999999 1"}) {
        EXPECT_FALSE(ParseListLine(bad, n, size)) << bad;
    }
    std::string uid;
    EXPECT_TRUE(ParseUidlLine("1 000000016b250133", n, uid));
    EXPECT_EQ(uid, "000000016b250133");
    EXPECT_FALSE(ParseUidlLine("1 " + std::string(71, 'a'), n, uid));
    EXPECT_FALSE(ParseUidlLine("1 bad\x01id", n, uid));
    EXPECT_EQ(CapabilityName("sasl PLAIN LOGIN"), "SASL");
}

TEST(Pop3Reply, MultiLineUndoesDotStuffing) {
    std::string out;
    MultiLineCollector c(out, MessageBudget(1000));
    for (std::string_view line : std::vector<std::string_view>{"..leading", "...", "plain", "",
                                                               std::string_view("a\0b", 3)}) {
        EXPECT_FALSE(c.Take(line));
    }
    EXPECT_TRUE(c.Take("."));
    EXPECT_TRUE(c.Done());
    // The 28 bytes are 10 + 4 + 7 + 2 + 5, each line with its CRLF; the closing dot is not stored.
    EXPECT_EQ(out, std::string(".leading\r\n..\r\nplain\r\n\r\na\0b\r\n", 28));
}

// A stored line costs its unstuffed text plus two bytes for CRLF: "abc" and "defg" take 5 + 6 =
// 11, so a budget of 11 holds both and one of 8 stops after 5. The closing dot costs no line, as
// three lines fit a budget of three.
TEST(Pop3Reply, MultiLineStopsAtItsBudgetWithoutStoringThePassingLine) {
    struct Case {
        ReplyBudget budget;
        std::vector<std::string> lines;
        bool overflowed;
        size_t stored;
    } cases[] = {
        {{3, 100}, {"a", "b", "c", "."}, false, 9},
        {{2, 100}, {"a", "b", "c", "."}, true, 6},
        {{10, 8}, {"abc", "defg"}, true, 5},
        {{10, 11}, {"abc", "defg", "."}, false, 11},
        {{10, 9}, {"..", "."}, false, 3},
        {{10, 2}, {"", "."}, false, 2},
        {{10, 1}, {""}, true, 0},
    };
    for (const Case& c : cases) {
        std::string out;
        MultiLineCollector m(out, c.budget);
        bool ended = false;
        for (const std::string& line : c.lines) {
            // True means stop reading, for the closing dot and for an overflow alike; Done() and
            // Overflowed() tell the two apart.
            ended = m.Take(line);
            if (ended) {
                break;
            }
        }
        EXPECT_TRUE(ended);
        EXPECT_EQ(m.Overflowed(), c.overflowed) << c.lines.size();
        EXPECT_EQ(m.Done(), !c.overflowed);
        EXPECT_EQ(out.size(), c.stored) << out;
        EXPECT_LE(out.size(), c.budget.bytes);
    }
}

TEST(Pop3Reply, ListingsAreBoundedByTheCountTheyFollow) {
    EXPECT_EQ(ListingBudget(0).lines, kPop3ListingSlackLines);
    EXPECT_EQ(ListingBudget(-5).lines, kPop3ListingSlackLines);
    EXPECT_EQ(ListingBudget(1000).lines, 1000 + kPop3ListingSlackLines);
    EXPECT_EQ(ListingBudget(2147483647).lines, kPop3ListingMaxLines);
    EXPECT_LE(ListingBudget(2147483647).bytes, size_t{300} << 20);
    EXPECT_LE(CapabilityBudget().lines, kPop3CapabilityLines);
    EXPECT_LT(HeaderBudget().bytes, kPop3MessageBytes / 100);

    ReplyMeter meter(ListingBudget(2));
    size_t taken = 0;
    while (meter.Take(6)) {
        ++taken;
    }
    EXPECT_EQ(taken, 2 + kPop3ListingSlackLines);
    // Room keeps two bytes back for the CRLF, 10 - 2 = 8, and stops at zero instead of wrapping.
    EXPECT_EQ(ReplyMeter({5, 10}).Room(1024), 8u);
    EXPECT_EQ(ReplyMeter({5, 1}).Room(1024), 0u);
    EXPECT_EQ(ReplyMeter({5, 100}).Room(20), 20u);
}

TEST(Pop3Reply, NumberTableHoldsOnlyWhatCame) {
    NumberTable<uint32_t> t;
    t.Put(5, 50);
    t.Put(2, 20);
    // The first value put under a number wins, so 99 is dropped and the count stays 2.
    t.Put(5, 99);
    t.Finish();
    EXPECT_EQ(t.Count(), 2u);
    ASSERT_NE(t.Find(5), nullptr);
    EXPECT_EQ(*t.Find(5), 50u);
    EXPECT_EQ(t.Find(3), nullptr);
    t.Erase(5);
    EXPECT_EQ(t.Find(5), nullptr);
}

TEST(HeadersOfTop, FieldsAreUnfoldedAndFoundInAnyCase) {
    // The fold, CRLF and a tab, becomes one space. The Subject line after the empty line belongs
    // to the body and must not change the result.
    std::string h = "Subject: part one\r\n\tpart two\r\nFROM: a@b\r\nX-Subject: no\r\n\r\n"
                    "Subject: body\r\n";
    EXPECT_EQ(GetHeader(h, "subject"), "part one part two");
    EXPECT_EQ(GetHeader(h, "From"), "a@b");
    EXPECT_EQ(GetHeader(h, "Date"), "");
    EXPECT_EQ(UndeclaredToUtf8("caf\xe9"), "caf\xc3\xa9");
    EXPECT_EQ(UndeclaredToUtf8("caf\xc3\xa9"), "caf\xc3\xa9");
}

} // namespace
