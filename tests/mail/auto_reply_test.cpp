/*
 * Checks how an incoming message is judged and answered automatically: finding the sender's
 * address, matching the ignore list, giving reasons to refuse, building the reply and remembering
 * what was answered. Most rules are tables of input and expected result. The log tests use real
 * files in a temporary folder and compare their bytes. A log call asks and records in one step, so
 * the order of the calls within those tests is part of what they check.
 */
#include "mail/auto_reply.h"
#include "mail/key_log.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace mornbell;
using namespace mornbell::mail;

namespace {

// Binary mode keeps each \r\n as it is on disk, which the exact comparisons of the logs depend on.
// A file that cannot be opened reads as an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// When no single address can be picked out, the text comes back unchanged, as with "no address
// here" or a quoted name that itself holds angle brackets. A missing closing bracket still yields
// the address.
TEST(ExtractAddress, Table) {
    struct Case {
        const char* text;
        const char* address;
    } cases[] = {
        {"Anna Kowalska <anna@example.org>", "anna@example.org"},
        {"<anna@example.org>", "anna@example.org"},
        {"anna@example.org", "anna@example.org"},
        {"anna@example.org (Anna)", "anna@example.org"},
        {"Anna anna@example.org", "anna@example.org"},
        {"\"Bob, the <boss>\" <bob@x.org>", "\"Bob, the <boss>\" <bob@x.org>"},
        {"no address here", "no address here"},
        {"Broken <anna@example.org", "anna@example.org"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExtractAddress(c.text), c.address) << c.text;
    }
}

TEST(IgnoreList, WholeEntriesWithoutCase) {
    struct Case {
        const char* list;
        const char* address;
        bool ignored;
    } cases[] = {
        {"bob@x.org", "b@x.org", false}, // not a substring match
        {"bob@x.org", "BOB@X.ORG", true},
        {"a@y.org; bob@x.org", "bob@x.org", true},
        {"a@y.org,bob@x.org", "bob@x.org", true},
        {"a@y.org \t bob@x.org", "bob@x.org", true},
        {"@example.org", "anyone@Example.org", true},
        {"@example.org", "anyone@sub.example.org", false},
        {"example.org", "anyone@example.org", false},
        {"", "bob@x.org", false},
        {";;, ,", "bob@x.org", false},
        {"bob@x.org", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OnIgnoreList(c.list, c.address), c.ignored) << c.list << " / " << c.address;
    }
    // The list is read whole: an entry far behind 1,300 characters counts.
    std::string longList(2000, ' ');
    longList += "late@x.org";
    EXPECT_TRUE(OnIgnoreList(longList, "late@x.org"));
}

// The key is the whole field in lower case, unfolded and ended with \r\n even when the header had
// a bare \n. Unfolding drops the line break but keeps the space or tab after it, so that character
// becomes part of the key. A missing or blank field gives an empty key.
TEST(LogKey, MessageIdOfTheHeaderBlock) {
    struct Case {
        const char* headers;
        const char* key;
    } cases[] = {
        {"From: a@x\r\nMessage-ID: <ABC@X.org>\r\n", "message-id: <abc@x.org>\r\n"},
        {"message-id:<abc@x>\r\n", "message-id:<abc@x>\r\n"},
        // Folded: unfolded, not "message-id:\r\n" for every folded one.
        {"Message-ID:\r\n <abc@x.org>\r\nSubject: s\r\n", "message-id: <abc@x.org>\r\n"},
        {"Message-ID:\r\n\t<abc@x.org>\r\n", "message-id:\t<abc@x.org>\r\n"},
        // Not another field that ends in the same name.
        {"X-Message-ID: <other@x>\r\nSubject: s\r\n", ""},
        {"X-Message-ID: <other@x>\r\nMessage-ID: <own@x>\r\n", "message-id: <own@x>\r\n"},
        {"Subject: s\r\n", ""},
        {"Message-ID:   \r\n", ""},
        {"Message-ID: <lf@x>\n", "message-id: <lf@x>\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MessageIdLogKey(c.headers), c.key) << c.headers;
    }
}

// With no extra headers this message passes all the guards, so a refused row in the table below is
// refused for the one thing it adds. Extra headers must bring their own \r\n.
MessageRecord Message(const std::string& extraHeaders, const std::string& from = "a@x.org") {
    MessageRecord r;
    r.m_strSender = from;
    r.m_strSubject = "Hello";
    r.m_strHeaders = "From: " + from + "\r\nMessage-ID: <1@x.org>\r\n" + extraHeaders;
    return r;
}

TEST(ReplyGuards, Table) {
    struct Case {
        const char* headers;
        const char* from;
        ReplyKind kind;
        bool answered;
    } cases[] = {
        {"", "a@x.org", ReplyKind::Auto, true},
        {"Auto-Submitted: no\r\n", "a@x.org", ReplyKind::Auto, true},
        {"Auto-Submitted: auto-replied\r\n", "a@x.org", ReplyKind::Auto, false},
        {"Auto-Submitted: auto-generated; x=y\r\n", "a@x.org", ReplyKind::Filter, false},
        {"Precedence: bulk\r\n", "a@x.org", ReplyKind::Auto, false},
        {"Precedence: LIST\r\n", "a@x.org", ReplyKind::Auto, false},
        {"Precedence: junk\r\n", "a@x.org", ReplyKind::Filter, false},
        {"Precedence: first-class\r\n", "a@x.org", ReplyKind::Auto, true},
        {"List-Id: <news.x.org>\r\n", "a@x.org", ReplyKind::Auto, false},
        {"List-Unsubscribe: <mailto:u@x.org>\r\n", "a@x.org", ReplyKind::Filter, false},
        {"Return-Path: <>\r\n", "a@x.org", ReplyKind::Auto, false},
        {"Return-Path: <bounce@x.org>\r\n", "a@x.org", ReplyKind::Auto, true},
        {"", "MAILER-DAEMON@x.org", ReplyKind::Auto, false},
        {"", "Postmaster <postmaster@x.org>", ReplyKind::Auto, false},
        {"", "no-reply@x.org", ReplyKind::Filter, false},
        {"", "me@mine.org", ReplyKind::Auto, false},
        {"", "Me <ME@mine.org>", ReplyKind::Filter, false},
        {"", "ignored@x.org", ReplyKind::Auto, false},
        // The ignore list is the auto-responder's only.
        {"", "ignored@x.org", ReplyKind::Filter, true},
        {"", "no address", ReplyKind::Auto, false},
    };
    ResponderRules rules;
    rules.ownAddresses = {"me@mine.org"};
    rules.ignoreList = "ignored@x.org";
    for (const Case& c : cases) {
        // An empty reason means that the reply may go out; otherwise the text says why not, and it
        // is printed when a row fails.
        std::string reason = ReplyRefusal(Message(c.headers, c.from), c.kind, rules);
        EXPECT_EQ(reason.empty(), c.answered) << c.headers << c.from << " -> " << reason;
    }
    // Built by hand because Message() puts a Message-ID into each record. Without one there is no
    // key to remember the answer by, so the automatic reply is refused.
    MessageRecord noId;
    noId.m_strSender = "a@x.org";
    noId.m_strHeaders = "From: a@x.org\r\n";
    EXPECT_EQ(ReplyRefusal(noId, ReplyKind::Auto, rules), "no Message-ID");
}

TEST(AutoReplyMessage, ThreadsAndMarksTheReply) {
    MessageRecord r = Message("Return-Path: <bounce@lists.x.org>\r\n"
                              "References: <0@x.org>\r\n");
    // A line break kept in the subject would begin a new header, here a Bcc. CR, LF and tab each
    // become one space, which is why two spaces follow "Line" and one precedes "end".
    r.m_strSubject = "Line\r\nBcc: evil@x.org\tend";
    AutoReply reply = BuildAutoReply(r, ReplyKind::Auto, "Away.");
    // The return path wins over the sender's address; the second reply below has no such header
    // and goes to the sender.
    EXPECT_EQ(reply.to, "bounce@lists.x.org");
    EXPECT_EQ(reply.subject, "RE:Line  Bcc: evil@x.org end");
    EXPECT_EQ(reply.body, "\r\nAway.");
    ASSERT_EQ(reply.extraHeaders.size(), 3u);
    EXPECT_EQ(reply.extraHeaders[0], "In-Reply-To: <1@x.org>");
    // The thread so far comes first and the answered message's own id last, the order mail
    // programs expect in References.
    EXPECT_EQ(reply.extraHeaders[1], "References: <0@x.org> <1@x.org>");
    EXPECT_EQ(reply.extraHeaders[2], "Auto-Submitted: auto-replied");

    AutoReply filter = BuildAutoReply(Message(""), ReplyKind::Filter, "Thanks");
    EXPECT_EQ(filter.to, "a@x.org");
    // A filter's text is closed with a line end, while the auto-responder's body above ends with
    // its text.
    EXPECT_EQ(filter.body, "\r\nThanks\r\n");
}

TEST(AutoReplyMessage, LongThreadsKeepTheNewestReferences) {
    std::string refs;
    for (int i = 0; i < 200; ++i) {
        // 200 ids of 35 to 37 characters make about 7,300, far more than the 998 characters a mail
        // header line may have.
        refs += " <" + std::to_string(i) + "@a.very.long.domain.example.org>";
    }
    AutoReply reply = BuildAutoReply(Message("References:" + refs + "\r\n"), ReplyKind::Auto, "");
    const std::string& line = reply.extraHeaders[1];
    EXPECT_LT(line.size(), 998u);
    EXPECT_NE(line.find("<199@a.very"), std::string::npos);
    EXPECT_EQ(line.substr(line.size() - 9), "<1@x.org>");
}

// KeyLogged() answers whether the key was there and, if not, appends it. The same question
// therefore gives false the first time and true the second.
TEST(KeyLog, AppendsOnceAndSeesWhatOthersAppend) {
    test::TempFolder dir;
    const std::string log = dir / "auto_responder.log";
    EXPECT_FALSE(KeyLogged(log, "message-id: <a@x>\r\n"));
    EXPECT_TRUE(KeyLogged(log, "message-id: <a@x>\r\n"));
    EXPECT_FALSE(KeyLogged(log, "message-id: <b@x>\r\n"));
    EXPECT_EQ(ReadAll(log), "message-id: <a@x>\r\nmessage-id: <b@x>\r\n");
    // Another copy of the program appends: seen at the next look.
    {
        std::ofstream out(log, std::ios::binary | std::ios::app);
        out << "message-id: <c@x>\r\n";
    }
    EXPECT_TRUE(KeyLogged(log, "message-id: <c@x>\r\n"));
    // A log replaced by another file is read again.
    {
        std::ofstream out(log + ".new", std::ios::binary);
        out << "message-id: <d@x>\r\n";
    }
    // The new file takes over the log's name. What was remembered from the old one must go: a@x,
    // known before, is unknown again and gets appended.
    std::rename((log + ".new").c_str(), log.c_str());
    EXPECT_TRUE(KeyLogged(log, "message-id: <d@x>\r\n"));
    EXPECT_FALSE(KeyLogged(log, "message-id: <a@x>\r\n"));
    // No key: counts as logged and writes nothing.
    EXPECT_TRUE(KeyLogged(log, ""));
    EXPECT_EQ(ReadAll(log), "message-id: <d@x>\r\nmessage-id: <a@x>\r\n");
}

TEST(KeyLog, ACutLastEntryGetsTheNewOneOnItsOwnLine) {
    test::TempFolder dir;
    const std::string log = dir / "cut.log";
    {
        std::ofstream out(log, std::ios::binary);
        // Ends in the middle of an entry, as after an interrupted write. Appending directly would
        // join both keys into one line and c@x would not be found again, so a line end is put in
        // first.
        out << "message-id: <a@x>\r\nmessage-id: <b@";
    }
    EXPECT_FALSE(KeyLogged(log, "message-id: <c@x>\r\n"));
    EXPECT_TRUE(KeyLogged(log, "message-id: <c@x>\r\n"));
    EXPECT_EQ(ReadAll(log), "message-id: <a@x>\r\nmessage-id: <b@\r\nmessage-id: <c@x>\r\n");
}

// If the key cannot be recorded, the answer is "already logged". A false here would let the same
// message be answered again at each check.
TEST(KeyLog, AnUnwritableLogCountsAsLogged) {
    EXPECT_TRUE(KeyLogged("/nonexistent-folder/x.log", "message-id: <a@x>\r\n"));
}

TEST(KeyLog, AnsweredBeforeUsesTheHtmlFilesFolder) {
    test::TempFolder dir;
    std::string headers = "Message-ID: <Q@x>\r\n";
    EXPECT_FALSE(AnsweredBefore(headers, dir.Path(), kAutoResponderLogName));
    EXPECT_TRUE(AnsweredBefore(headers, dir.Path(), kAutoResponderLogName));
    // The same message is still new to the other log, so the auto-responder and the reply filter
    // do not block each other.
    EXPECT_FALSE(AnsweredBefore(headers, dir.Path(), kReplyFilterLogName));
    EXPECT_EQ(ReadAll(dir / "HTML_files/auto_responder.log"), "message-id: <q@x>\r\n");
    // Headers without a Message-ID give an empty key, which counts as answered.
    EXPECT_TRUE(AnsweredBefore("Subject: none\r\n", dir.Path(), kAutoResponderLogName));
}

TEST(SenderLog, OneReplyPerSenderInTheDays) {
    test::TempFolder dir;
    SenderReplyLog log(dir / "senders.log");
    const std::time_t day = 86400;
    EXPECT_FALSE(log.RepliedWithin("a@x.org", 0, 1000));
    EXPECT_FALSE(log.RepliedWithin("a@x.org", 0, 1000)); // 0 days: every message
    EXPECT_FALSE(log.RepliedWithin("a@x.org", 7, 1000));
    EXPECT_TRUE(log.RepliedWithin("A@X.org", 7, 1000 + 6 * day));
    EXPECT_FALSE(log.RepliedWithin("b@x.org", 7, 1000 + 6 * day));
    // Exactly seven days after the entry is outside the span. It also shows that the true answer
    // on day 6 did not renew the entry, or only one day would have passed. This call records day
    // 7, so day 8 is within the span again.
    EXPECT_FALSE(log.RepliedWithin("a@x.org", 7, 1000 + 7 * day));
    EXPECT_TRUE(log.RepliedWithin("a@x.org", 7, 1000 + 8 * day));
}

} // namespace
