#include "common/atomic_file.h"
#include "mail/message_lists.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace mornbell;
using namespace mornbell::mail;

namespace {

MessageRecord Record(MessageLists& lists, const std::string& mailbox, const std::string& uid,
                     const std::string& headers, int occurrence = 1) {
    MessageRecord r;
    r.m_nSerial = lists.NextSerial();
    r.m_strUid = uid;
    r.m_strHeaders = headers;
    r.m_strLogKey = MessageLogKey(mailbox, uid, headers, "", "", "", occurrence);
    return r;
}

class Lists : public ::testing::Test {
protected:
    void SetUp() override { lists.SetDataFolder(folder.Path() + "/"); }
    std::string LogPath(const char* name) { return folder.Path() + "/HTML_files/" + name; }
    test::TempFolder folder;
    MessageLists lists;
};

TEST(MessageKeys, TableOfKeys) {
    struct Case {
        const char* uid;
        const char* headers;
        const char* sender;
        const char* date;
        const char* subject;
        const char* expected;
    } cases[] = {
        {"abc", "Message-ID: <X@y>\r\n", "", "", "", "U:abc"},
        {"", "Subject: s\r\nMessage-ID: <X@y>\r\n", "", "", "", "M:message-id: <x@y>"},
        {"", "MESSAGE-ID:\r\n <Folded@y>\r\n", "", "", "", "M:message-id: <folded@y>"},
        {"", "X-Message-ID: <no>\r\nFrom: a\r\n", "a", "d", "s", "M:ads"},
        {"", "Message-ID:   \r\n", "a", "", "s", "M:as"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MessageBaseKey(c.uid, c.headers, c.sender, c.date, c.subject), c.expected)
            << c.headers;
    }
    // Nothing names the message: different header blocks still differ.
    std::string a = MessageBaseKey("", "X-A: 1\r\n", "", "", "");
    std::string b = MessageBaseKey("", "X-A: 2\r\n", "", "", "");
    EXPECT_NE(a, b);
    EXPECT_NE(a, "M:");
    // One Message-ID in two mailboxes, or twice in one, gives distinct keys.
    EXPECT_NE(MessageLogKey("one", "", "Message-ID: <m>\r\n", "", "", "", 1),
              MessageLogKey("two", "", "Message-ID: <m>\r\n", "", "", "", 1));
    EXPECT_NE(MessageLogKey("one", "", "Message-ID: <m>\r\n", "", "", "", 1),
              MessageLogKey("one", "", "Message-ID: <m>\r\n", "", "", "", 2));
}

TEST_F(Lists, AnnouncesOnceAndPrunesToTheServer) {
    lists.BeginCheck("box");
    lists.Append("box", Record(lists, "box", "u1", "Message-ID: <1>\r\n"));
    lists.Append("box", Record(lists, "box", "u2", "Message-ID: <2>\r\n"));
    EXPECT_EQ(lists.MarkNotified("box"), 2);
    lists.CompleteCheck("box");

    // Next check: u1 is gone, u3 is new.
    lists.BeginCheck("box");
    lists.Append("box", Record(lists, "box", "u2", "Message-ID: <2>\r\n"));
    lists.Append("box", Record(lists, "box", "u3", "Message-ID: <3>\r\n"));
    EXPECT_EQ(lists.MarkNotified("box"), 1);
    lists.CompleteCheck("box");
    std::string text;
    ASSERT_TRUE(ReadWholeFile(LogPath(kNotifiedLogName), text));
    EXPECT_EQ(text.find("U:u1"), std::string::npos) << text;
    EXPECT_LT(text.find("U:u3"), text.find("U:u2")) << "newest first";

    // The notified log lost: the UIDLs seen still say the mail is old.
    std::remove(LogPath(kNotifiedLogName).c_str());
    lists.BeginCheck("box");
    lists.Append("box", Record(lists, "box", "u2", "Message-ID: <2>\r\n"));
    lists.Append("box", Record(lists, "box", "u3", "Message-ID: <3>\r\n"));
    lists.Append("box", Record(lists, "box", "u4", "Message-ID: <4>\r\n"));
    EXPECT_EQ(lists.MarkNotified("box"), 1);
}

TEST_F(Lists, PruneKeepsOtherMailboxesAndIgnoredMailIsNeverAnnounced) {
    lists.BeginCheck("a");
    lists.Append("a", Record(lists, "a", "", "Message-ID: <same>\r\n"));
    lists.BeginCheck("b");
    lists.Append("b", Record(lists, "b", "", "Message-ID: <same>\r\n"));
    MessageRecord spam = Record(lists, "b", "", "Message-ID: <spam>\r\n");
    spam.m_bIgnored = true;
    lists.Append("b", spam);
    EXPECT_EQ(lists.MarkNotified("a"), 1);
    EXPECT_EQ(lists.MarkNotified("b"), 1) << "a shared Message-ID hides nothing";
    lists.BeginCheck("a");
    lists.CompleteCheck("a"); // mailbox a is empty now
    std::string text;
    ASSERT_TRUE(ReadWholeFile(LogPath(kNotifiedLogName), text));
    EXPECT_EQ(text, MessageLogKey("b", "", "Message-ID: <same>\r\n", "", "", "", 1) + "\r\n");
    EXPECT_EQ(lists.Totals().ignored, 1);
}

TEST_F(Lists, ReferencesFindTheRecordTheUserSaw) {
    lists.BeginCheck("a");
    MessageRecord one = Record(lists, "a", "", "Message-ID: <1>\r\n");
    lists.Append("a", one);
    MessageRef ref{"a", one.m_nSerial};
    MessageRecord found;
    ASSERT_TRUE(lists.Find(ref, found));
    EXPECT_FALSE(lists.Find(MessageRef{"b", one.m_nSerial}, found));
    ASSERT_TRUE(lists.SetRead(ref, true));
    EXPECT_EQ(lists.MessageLog(found, 0, MessageLogKind::Read), 1);
    ASSERT_TRUE(lists.SetRead(ref, false));
    EXPECT_EQ(lists.MessageLog(found, 0, MessageLogKind::Read), 0);
    EXPECT_TRUE(lists.Remove(ref));
    EXPECT_FALSE(lists.Remove(ref));
    EXPECT_FALSE(lists.SetBody(ref, "h", "b"));
}

} // namespace
