/*
 * Tests how messages found on a server are remembered between checks, so that old mail is not
 * announced again and read marks survive. A check goes BeginCheck, Append for each message,
 * MarkNotified, then CompleteCheck, which drops what the server no longer has. Two text logs, for
 * read and for notified mail, hold one key per line. Those keys tie a freshly appended record to
 * its earlier state.
 */
#include "common/atomic_file.h"
#include "mail/message_lists.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace mornbell;
using namespace mornbell::mail;

namespace {

// Makes a record as a check would, with a serial from the same lists it will be appended to,
// because references look records up by serial. Sender, date and subject stay empty, so the key
// rests on the UID or, without one, on the headers. The occurrence number separates identical
// messages in one mailbox.
MessageRecord Record(MessageLists& lists, const std::string& mailbox, const std::string& uid,
                     const std::string& headers, int occurrence = 1) {
    MessageRecord r;
    r.m_nSerial = lists.NextSerial();
    r.m_strUid = uid;
    r.m_strHeaders = headers;
    r.m_strLogKey = MessageLogKey(mailbox, uid, headers, "", "", "", occurrence);
    return r;
}

// Each test gets its own folder and its own lists, so logs never carry over from one test to the
// next. The data folder is passed with a trailing slash.
class Lists : public ::testing::Test {
protected:
    void SetUp() override { lists.SetDataFolder(folder.Path() + "/"); }
    std::string LogPath(const char* name) { return folder.Path() + "/HTML_files/" + name; }
    test::TempFolder folder;
    MessageLists lists;
};

// The key is chosen in order: the UID unchanged, then the Message-ID line unfolded and in lower
// case, then sender, date and subject joined. A blank Message-ID counts as none, and X-Message-ID
// is not taken for it, so that row falls through to "M:ads".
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
    // A bare "M:" would be one key shared by every message that has nothing to name it, and
    // marking one as read would mark them all.
    EXPECT_NE(a, "M:");
    // One Message-ID in two mailboxes, or twice in one, gives distinct keys.
    EXPECT_NE(MessageLogKey("one", "", "Message-ID: <m>\r\n", "", "", "", 1),
              MessageLogKey("two", "", "Message-ID: <m>\r\n", "", "", "", 1));
    EXPECT_NE(MessageLogKey("one", "", "Message-ID: <m>\r\n", "", "", "", 1),
              MessageLogKey("one", "", "Message-ID: <m>\r\n", "", "", "", 2));
}

// MarkNotified returns how many messages are newly announced, not how many are listed: 2, then 1
// for u3, then 1 for u4. The second CompleteCheck removes u1 from the log because that check did
// not append it.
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

// The logs are read at the start of each check: what another program wrote
// to them before the check counts, and so does what this one wrote since.
TEST_F(Lists, EachCheckReadsTheLogsWrittenBeforeIt) {
    lists.BeginCheck("box");
    lists.Append("box", Record(lists, "box", "u1", "Message-ID: <1>\r\n"));
    lists.Append("box", Record(lists, "box", "u2", "Message-ID: <2>\r\n"));
    EXPECT_EQ(lists.MarkNotified("box"), 2);
    lists.CompleteCheck("box");

    // Each row gives both logs' contents and the flags expected for u1 to u3. In the first row
    // only u2 is in the read log, so only it comes back read. u3 is in neither log, so it is still
    // new.
    struct Step {
        const char* read;     // the read log as another program left it
        const char* notified; // the notified log likewise
        bool r1, r2, r3;
        bool n3;
    } steps[] = {
        {"u2", "u1 u2", false, true, false, false},
        {"u1 u3", "u1 u2", true, false, true, false},
        {"", "u1 u2 u3", false, false, false, true},
        {nullptr, nullptr, false, false, false, false}, // both deleted: created empty
    };
    // Builds a log as the lists write it, one key and CRLF per message. The keys match the
    // appended records although the headers differ, because a UID takes precedence over them.
    auto lines = [&](const char* uids) {
        std::string text;
        for (std::string u : {"u1", "u2", "u3"}) {
            if (std::string(uids).find(u) != std::string::npos) {
                text += MessageLogKey("box", u, "", "", "", "", 1) + "\r\n";
            }
        }
        return text;
    };
    for (const Step& s : steps) {
        if (s.read == nullptr) {
            std::remove(LogPath(kReadLogName).c_str());
            std::remove(LogPath(kNotifiedLogName).c_str());
        } else {
            ASSERT_TRUE(WriteFileAtomically(LogPath(kReadLogName), lines(s.read)));
            ASSERT_TRUE(WriteFileAtomically(LogPath(kNotifiedLogName), lines(s.notified)));
        }
        // BeginCheck must follow the writes, as it is what reads the logs. It also starts the
        // mailbox list afresh, so three records are found in each round. No round calls
        // CompleteCheck; that would make u3 a seen UID and spoil the later rows that expect it to
        // be new.
        lists.BeginCheck("box");
        for (const char* u : {"u1", "u2", "u3"}) {
            lists.Append("box", Record(lists, "box", u, ""));
        }
        std::vector<MessageRecord> got = lists.Snapshot("box").records;
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0].m_bRead, s.r1) << (s.read ? s.read : "deleted");
        EXPECT_EQ(got[1].m_bRead, s.r2) << (s.read ? s.read : "deleted");
        EXPECT_EQ(got[2].m_bRead, s.r3) << (s.read ? s.read : "deleted");
        // u1 and u2 were seen at the last complete check, so never new.
        EXPECT_TRUE(got[0].m_bNotified);
        EXPECT_TRUE(got[1].m_bNotified);
        EXPECT_EQ(got[2].m_bNotified, s.n3) << (s.read ? s.read : "deleted");
    }
    // A mark written by this program during a check counts for the rest of it.
    lists.BeginCheck("box");
    lists.Append("box", Record(lists, "box", "u1", ""));
    std::vector<MessageRecord> first = lists.Snapshot("box").records;
    ASSERT_EQ(first.size(), 1u);
    // The logs were deleted in the last row, so u1 starts unread here. The same message appended
    // again must come back read without another BeginCheck.
    EXPECT_TRUE(lists.SetRead(MessageRef{"box", first[0].m_nSerial}, true));
    lists.Append("box", Record(lists, "box", "u1", ""));
    EXPECT_TRUE(lists.Snapshot("box").records.back().m_bRead);
}

// Two checks are open at once and hold the same Message-ID; the mailbox is part of the key, so
// each message is announced separately. Mailbox b lists two records but announces one, as the
// other is ignored, and the ignored one does not reach the log either.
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
    // A check completed with no Append means the server has nothing left, so all of a's lines go.
    // The log must then hold exactly b's one line.
    lists.BeginCheck("a");
    lists.CompleteCheck("a"); // mailbox a is empty now
    std::string text;
    ASSERT_TRUE(ReadWholeFile(LogPath(kNotifiedLogName), text));
    EXPECT_EQ(text, MessageLogKey("b", "", "Message-ID: <same>\r\n", "", "", "", 1) + "\r\n");
    EXPECT_EQ(lists.Totals().ignored, 1);
}

// A reference is a mailbox name plus a serial, and both must match. Once the record is removed, a
// reference to it makes further calls return false.
TEST_F(Lists, ReferencesFindTheRecordTheUserSaw) {
    lists.BeginCheck("a");
    MessageRecord one = Record(lists, "a", "", "Message-ID: <1>\r\n");
    lists.Append("a", one);
    MessageRef ref{"a", one.m_nSerial};
    MessageRecord found;
    ASSERT_TRUE(lists.Find(ref, found));
    EXPECT_FALSE(lists.Find(MessageRef{"b", one.m_nSerial}, found));
    ASSERT_TRUE(lists.SetRead(ref, true));
    // The record in found is not fetched again after SetRead, so the change from 1 to 0 shows that
    // the answer comes from the log.
    EXPECT_EQ(lists.MessageLog(found, 0, MessageLogKind::Read), 1);
    ASSERT_TRUE(lists.SetRead(ref, false));
    EXPECT_EQ(lists.MessageLog(found, 0, MessageLogKind::Read), 0);
    EXPECT_TRUE(lists.Remove(ref));
    EXPECT_FALSE(lists.Remove(ref));
    EXPECT_FALSE(lists.SetBody(ref, "h", "b"));
}

} // namespace
