/*
 * Checks how an IMAP reply is put together from lines and literals and then parsed, using wire
 * text held in strings instead of a connection. Feed plays the session's part: it drives one
 * ImapReplyReader step by step and returns the outcome as a Fed, which the tests inspect.
 * Well-formed replies are compared field by field, while a table of malformed ones has to end in
 * an error text. The last two tests work without Feed: one looks at the reader's buffer directly,
 * the other at the quoting of outgoing strings.
 */
#include "mail/imap_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using namespace mornbell::mail;

namespace {

// Feeds `wire` to a reader as the session does; the reply's outcome.
struct Fed {
    ImapReplyReader::Step step = ImapReplyReader::Step::NeedLine;
    bool parsed = false;
    ImapReply reply;
    std::string error;
};

// Lines are handed over without their CRLF. When the reader asks for a literal, the bytes go
// straight into its buffer and LiteralDone decides whether more lines are needed, so the rest of a
// line after a literal, such as ")", arrives as a line of its own.
Fed Feed(std::string_view wire, size_t maxBytes = 1 << 16) {
    Fed f;
    ImapReplyReader reader(maxBytes);
    size_t pos = 0;
    while (f.step == ImapReplyReader::Step::NeedLine && pos < wire.size()) {
        size_t nl = wire.find("\r\n", pos);
        // Without a CRLF nl is npos, and the huge count that results is cut by substr to what is
        // left of the wire.
        std::string_view line = wire.substr(pos, nl - pos);
        pos = nl == std::string_view::npos ? wire.size() : nl + 2;
        f.step = reader.TakeLine(line);
        if (f.step == ImapReplyReader::Step::NeedLiteral) {
            // A wire may hold less than the literal announces: for {10} followed by "abc" only 3
            // bytes are appended, and LiteralDone has to notice the shortfall.
            size_t n = std::min(reader.LiteralSize(), wire.size() - pos);
            reader.LiteralBuffer().append(wire.substr(pos, n));
            pos += n;
            f.step = reader.LiteralDone();
        }
    }
    if (f.step == ImapReplyReader::Step::Done) {
        f.parsed = reader.Parse(f.reply, f.error);
    } else {
        // The wire ran out or the reader refused it, so Parse is not called and the reader's own
        // error is kept.
        f.error = reader.Error();
    }
    return f;
}

TEST(ImapReply, FetchWithLiteralKeepsItsBytes) {
    // The literal's 8 bytes are "a: b" and two CRLFs. The CRLFs inside it must not be taken for
    // line ends.
    Fed f = Feed("* 3 FETCH (UID 17 FLAGS (\\Seen \\Deleted) RFC822.SIZE 44 "
                 "BODY[HEADER] {8}\r\na: b\r\n\r\n)\r\n");
    ASSERT_TRUE(f.parsed) << f.error;
    EXPECT_EQ(f.reply.kind, ImapReply::Kind::Untagged);
    EXPECT_TRUE(f.reply.hasNumber);
    EXPECT_EQ(f.reply.number, 3u);
    EXPECT_EQ(f.reply.name, "FETCH");
    ASSERT_EQ(f.reply.values.size(), 1u);
    const ImapValue& data = f.reply.values[0];
    // Item names are found whatever their case: "uid" finds the item sent as UID.
    ASSERT_NE(FetchItem(data, "uid"), nullptr);
    EXPECT_EQ(FetchItem(data, "UID")->text, "17");
    ASSERT_NE(FetchItem(data, "BODY[HEADER]"), nullptr);
    EXPECT_EQ(FetchItem(data, "BODY[HEADER]")->text, "a: b\r\n\r\n");
    ASSERT_NE(FetchItem(data, "FLAGS"), nullptr);
    EXPECT_EQ(FetchItem(data, "FLAGS")->items.size(), 2u);
}

// NUL bytes in a literal (a server that sends them, or the "~{n}" of a
// BINARY fetch) are kept: nothing ends a message at its first NUL.
TEST(ImapReply, NulBytesInLiteralsAreKept) {
    // The length is given because a string built from the bare literal would end at the first NUL,
    // after one byte instead of 7.
    const std::string body("a\0b\0\0\r\n", 7);
    for (const std::string prefix : {"BODY[] {", "BINARY[] ~{"}) {
        Fed f = Feed("* 1 FETCH (UID 5 " + prefix + "7}\r\n" + body + ")\r\n");
        ASSERT_TRUE(f.parsed) << prefix << f.error;
        // The item's name is the part of the prefix before the space: "BINARY[] ~{" looks up
        // "BINARY[]".
        const ImapValue* v = FetchItem(f.reply.values[0], prefix.substr(0, prefix.find(' ')));
        ASSERT_NE(v, nullptr) << prefix;
        EXPECT_EQ(v->text, body) << prefix;
    }
    // A "~" that no literal follows is an atom's letter, not a marker.
    Fed atom = Feed("* 1 FETCH (X ~a)\r\n");
    ASSERT_TRUE(atom.parsed) << atom.error;
    EXPECT_EQ(FetchItem(atom.reply.values[0], "X")->text, "~a");
}

TEST(ImapReply, StatusCodesTagsAndContinuations) {
    Fed ok = Feed("M7 OK [UIDVALIDITY 3857529045] UIDs valid\r\n");
    ASSERT_TRUE(ok.parsed) << ok.error;
    EXPECT_EQ(ok.reply.kind, ImapReply::Kind::Tagged);
    EXPECT_EQ(ok.reply.tag, "M7");
    EXPECT_EQ(ok.reply.code, "UIDVALIDITY 3857529045");
    EXPECT_EQ(ok.reply.text, "UIDs valid");

    Fed plus = Feed("+ \r\n");
    ASSERT_TRUE(plus.parsed);
    EXPECT_EQ(plus.reply.kind, ImapReply::Kind::Continuation);

    Fed empty = Feed("* 0 EXISTS\r\n");
    ASSERT_TRUE(empty.parsed) << empty.error;
    // Zero is a real number here, so hasNumber has to tell it from a reply that carries none.
    EXPECT_TRUE(empty.reply.hasNumber);
    EXPECT_EQ(empty.reply.number, 0u);

    // Text of a status may hold parentheses that balance nothing.
    Fed text = Feed("* OK (no :) [not a code]\r\n");
    ASSERT_TRUE(text.parsed) << text.error;
    EXPECT_EQ(text.reply.text, "(no :) [not a code]");

    // The spaces and parentheses inside the brackets belong to the item's name, so the whole text
    // up to "]" is the key. The quoted value loses its backslash, and NIL is a kind of its own,
    // not the text "NIL".
    Fed nested = Feed("* 1 FETCH (BODY[HEADER.FIELDS (SUBJECT FROM)] \"x\\\"y\" X NIL)\r\n");
    ASSERT_TRUE(nested.parsed) << nested.error;
    EXPECT_EQ(FetchItem(nested.reply.values[0], "BODY[HEADER.FIELDS (SUBJECT FROM)]")->text,
              "x\"y");
    EXPECT_EQ(FetchItem(nested.reply.values[0], "X")->kind, ImapValue::Kind::Nil);
}

// One malformed reply and the byte bound it is read under. The bound matters to what a row proves:
// the line of 70000 letters gets 1048576 bytes, so the bound on the whole reply cannot be what
// refuses it.
struct Hostile {
    const char* what;
    std::string wire;
    size_t maxBytes;
};

class ImapHostile : public testing::TestWithParam<Hostile> {};

TEST_P(ImapHostile, IsRefused) {
    Fed f = Feed(GetParam().wire, GetParam().maxBytes);
    EXPECT_FALSE(f.parsed) << GetParam().what;
    // The error may come from the reader or from Parse, depending on how far the wire got; either
    // way it must not be empty.
    EXPECT_FALSE(f.error.empty()) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ImapHostile,
    testing::Values(
        // The size is refused before a byte is read: nothing is reserved for it.
        Hostile{"literal beyond the reply's bound", "* 1 FETCH (BODY[] {4294967295}\r\n", 4096},
        Hostile{"literal larger than the reply may grow", "* 1 FETCH (BODY[] {5000}\r\n", 4096},
        Hostile{"literal count above 32 bits", "* 1 FETCH (BODY[] {99999999999}\r\n)\r\n", 4096},
        Hostile{"literal shorter than announced", "* 1 FETCH (BODY[] {10}\r\nabc", 4096},
        Hostile{"line past its bound", "* OK " + std::string(70000, 'a') + "\r\n", 1 << 20},
        Hostile{"nesting past its bound", "* LIST " + std::string(40, '(') + "\r\n", 4096},
        Hostile{"too many literals",
                [] {
                    std::string s = "* 1 FETCH (";
                    // 40 literals of one byte make a reply of only 374 bytes, far below the 65536
                    // allowed, so it is their number that is refused and not their size.
                    for (int i = 0; i < 40; ++i) {
                        s += "A {1}\r\nx ";
                    }
                    return s + ")\r\n";
                }(),
                1 << 16},
        Hostile{"unbalanced close", "* 1 FETCH (UID 1))\r\n", 4096},
        Hostile{"unclosed list", "* 1 FETCH (UID 1\r\n", 4096},
        Hostile{"unterminated quote", "* 1 FETCH (X \"abc)\r\n", 4096},
        Hostile{"control byte in an atom", std::string("* 1 FETCH (X a\x01z)\r\n"), 4096},
        Hostile{"tagged data reply", "M1 FETCH (UID 1)\r\n", 4096},
        Hostile{"tag without a name", "M1\r\n", 4096},
        Hostile{"status with a number", "* 5 OK hello\r\n", 4096},
        Hostile{"unclosed response code", "M1 OK [UIDVALIDITY 3\r\n", 4096},
        Hostile{"literal in the middle of a line", "* 1 FETCH (X {3} Y)\r\n", 4096}));

TEST(ImapReply, ReaderNeverReservesWhatTheServerClaims) {
    ImapReplyReader reader(kImapMessageBytes);
    ASSERT_EQ(reader.TakeLine("* 1 FETCH (BODY[] {536870000}"), ImapReplyReader::Step::NeedLiteral);
    EXPECT_EQ(reader.LiteralSize(), 536870000u);
    // The announced size is accepted, yet the buffer may only hold the fixed reserve plus a small
    // allowance at this point. Memory has to grow with the bytes that arrive.
    EXPECT_LE(reader.LiteralBuffer().capacity(), kImapReserveBytes + 64);
}

TEST(ImapReply, QuotingRefusesLineBreaks) {
    std::string out;
    EXPECT_TRUE(QuoteImapString("a\"b\\c", out));
    EXPECT_EQ(out, "\"a\\\"b\\\\c\"");
    EXPECT_FALSE(QuoteImapString("a\r\nb", out));
    // The explicit length 3 carries the NUL into the call; a plain literal would end after "a" and
    // be accepted.
    EXPECT_FALSE(QuoteImapString(std::string_view("a\0b", 3), out));
}

} // namespace
