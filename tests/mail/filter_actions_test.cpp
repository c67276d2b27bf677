// The deletion of a filter hit against a scripted session: the refusals a
// real server does not give on demand (DELE answered -ERR, the connection
// lost at DELE, a failed body download for the spam copy).
#include "common/language_table.h"
#include "mail/filter_actions.h"
#include "mail/local_folders.h"
#include "mail/mailbox_session.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace mornbell;
using namespace mornbell::mail;

namespace {

class ScriptedSession final : public MailboxSession {
public:
    int Stat(int& count, uint64_t& size) override {
        count = 1;
        size = 100;
        return 1;
    }
    int List() override { return 1; }
    int Size(int, uint32_t& size) override {
        size = 100;
        return 1;
    }
    int Top(int, std::string&) override { return 1; }
    int TopRange(int, int, const std::function<bool(int, const std::string&)>&) override {
        return 1;
    }
    int Retr(int, std::string&) override { return 0; }
    int Dele(int) override {
        ++deleCalls;
        // The connection flag changes only on a refusal, which lets one field tell two failures
        // apart: connectedAfterRefusal true is a server that said -ERR and is still there, false
        // is a line that dropped during DELE.
        if (deleAnswer != 1) {
            connected = connectedAfterRefusal;
        }
        return deleAnswer;
    }
    int Uidl() override { return 0; }
    std::string UidOf(int) const override { return {}; }
    int Quit() override { return 1; }
    bool Connected() const override { return connected; }
    int LastError() const override { return 0; }
    const std::string& LastResponse() const override { return response; }
    std::string LastErrorText() const override { return {}; }

    int deleAnswer = 1;
    bool connectedAfterRefusal = true;
    bool connected = true;
    int deleCalls = 0;
    std::string response;
};

class CountingHost : public MailCheckHost {
public:
    void Beep() override { ++beeps; }
    int beeps = 0;
};

// Records what is handed on instead of sending anything. Replies keep the account number and not
// just a count, so a test can check which account was passed.
class CountingActions final : public MailActions {
public:
    void QueueForwarding(const MessageRecord&) override { ++forwarded; }
    void FilterReply(const MessageRecord&, int account) override {
        replyAccounts.push_back(account);
    }
    void AutoRespond(const MessageRecord&, int) override {}
    int forwarded = 0;
    std::vector<int> replyAccounts;
};

size_t FilesIn(const std::string& folder) {
    // directory_iterator throws on a folder that does not exist, and the table test removes the
    // spam folder before each case. A missing folder therefore has to count as 0 files.
    if (!std::filesystem::exists(folder)) {
        return 0;
    }
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        (void)e;
        ++n;
    }
    return n;
}

std::string ReadAll(const std::string& path) {
    // Binary mode keeps CRLF as stored. A file that cannot be opened yields an empty string, so a
    // search in it simply finds nothing.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The fixture is rebuilt for each test, so filters added in one test are not seen by another.
// Within the table test it is shared by all cases, which is why that loop clears things itself.
class Deletion : public ::testing::Test {
protected:
    void SetUp() override {
        // The expectations search for English wording in the boxes, so the English table must be
        // loaded before a filter runs.
        std::string lan = test::SourceDir() + "/data/English.lan";
        LanguageLine(0, 1, lan.c_str());
        // The trailing slash matters: paths are made by plain appending, as in data +
        // "email_messages".
        data = folder.Path() + "/";
        account.m_strEmail = "me@example.org";
        account.m_strShortName = "me";
        settings.filtersEnabled = true;
        // With sound and log switched on, both serve as visible signs that a deletion went
        // through.
        settings.spamSound = 1;
        settings.spamLog = true;
        settings.spamLogPath = folder / "spam.log";
    }
    void AddFilter(const char* text, int action) {
        CSpamFilter f;
        f.m_strText = text;
        f.m_nAction = action;
        // The qualification is needed because this member hides the free function of the same
        // name. ASSERT only leaves this helper, not the calling test.
        ASSERT_FALSE(mail::AddFilter(data, f).empty());
    }
    static MessageRecord Spam(bool withBody) {
        MessageRecord r;
        // The headers end without a line break, so the stored copy is expected to gain both the
        // line end and the blank line before the body.
        r.m_strHeaders = "From: a@example.org\r\nSubject: buy now";
        r.m_strSubject = "buy now";
        r.m_strSender = "a@example.org";
        r.m_strBody = withBody ? "the body\r\n" : "";
        return r;
    }
    test::TempFolder folder;
    std::string data;
    MailAccount account;
    MailCheckSettings settings;
    CountingHost host;
    CountingActions actions;
};

TEST_F(Deletion, OutcomesOfTheDeleteAction) {
    struct Case {
        const char* name;
        bool confirm;
        int answer;
        bool keepCopy;
        bool withBody;
        bool fetchWorks;
        int deleAnswer;
        bool connectedAfterRefusal;
        bool deleted;
        // Names the step at which the session was lost, or null. A refusal on a live connection
        // leaves it null, while a failed fetch gives "RETR" even though the scripted session still
        // reports itself connected.
        const char* lostAt;
        int deleCalls;
        size_t copies;
        size_t boxes; // including the question
        int beeps;
    } cases[] = {
        {"No keeps it", true, 2, true, true, true, 1, true, false, nullptr, 0, 0, 1, 0},
        {"Yes deletes it", true, 1, false, true, true, 1, true, true, nullptr, 1, 0, 1, 1},
        {"refused, still connected", false, 1, true, true, true, 0, true, false, nullptr, 1, 0, 1,
         0},
        {"connection lost at DELE", false, 1, true, true, true, 0, false, false, "DELE", 1, 0, 0,
         0},
        {"copy fetches the body", false, 1, true, false, true, 1, true, true, nullptr, 1, 1, 0, 1},
        {"body for the copy fails", false, 1, true, false, false, 1, true, false, "RETR", 0, 0, 0,
         0},
    };
    AddFilter("buy now", kFilterDelete);
    const std::string spamFolder = MailFolderPath(data, kSpamFolder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Leftovers would spoil the next case: "copy fetches the body" leaves one copy and a log,
        // and the case after it expects neither.
        std::filesystem::remove_all(spamFolder);
        std::filesystem::remove(settings.spamLogPath);
        host.beeps = 0;
        settings.confirmDeletions = c.confirm;
        settings.keepSpamCopy = c.keepCopy;
        ScriptedSession session;
        session.deleAnswer = c.deleAnswer;
        session.connectedAfterRefusal = c.connectedAfterRefusal;
        ImmediateUiBridge bridge(c.answer);
        FilterActions filters(session, bridge, host, actions, account, 0, settings, data);

        MessageRecord r = Spam(c.withBody);
        int fetches = 0;
        // The callback fills r, the same record that Apply was given by the test, so the fetched
        // text can end up in the spam copy.
        FilterOutcome out = filters.Apply(r, 1, 1, [&] {
            ++fetches;
            if (c.fetchWorks) {
                r.m_strBody = "fetched body\r\n";
            }
            return c.fetchWorks;
        });

        EXPECT_EQ(out.deleted, c.deleted);
        EXPECT_STREQ(out.lostAt, c.lostAt);
        EXPECT_EQ(session.deleCalls, c.deleCalls);
        // The copy is stored before DELE is sent, as the next test shows, so 0 files after a
        // refusal means that the copy was taken away again.
        EXPECT_EQ(FilesIn(spamFolder), c.copies) << "a copy stays only beside a deletion";
        EXPECT_EQ(bridge.asked.size(), c.boxes);
        EXPECT_EQ(host.beeps, c.beeps);
        EXPECT_EQ(std::filesystem::exists(settings.spamLogPath), c.deleted);
        // The whole && chain picks between 1 and 0. A fetch is due only if a copy is wanted, the
        // body is missing and the question was not answered with No: "copy fetches the body" gives
        // 1, "Yes deletes it" gives 0 because no copy is kept.
        EXPECT_EQ(fetches, c.keepCopy && !c.withBody && (!c.confirm || c.answer == 1) ? 1 : 0);
        if (c.deleAnswer == 0 && c.connectedAfterRefusal) {
            // Calling back() on an empty vector is undefined, so the test must stop here if no box
            // was shown.
            ASSERT_FALSE(bridge.asked.empty());
            EXPECT_NE(bridge.asked.back().text.find("Error deleting message from server!"),
                      std::string::npos);
            EXPECT_NE(bridge.asked.back().text.find("buy now"), std::string::npos);
        }
        if (c.copies == 1) {
            CEmailFile copy;
            ASSERT_TRUE(copy.Read(
                spamFolder + "/" +
                std::filesystem::directory_iterator(spamFolder)->path().filename().string()));
            EXPECT_TRUE(copy.m_bSpam);
            EXPECT_EQ(copy.m_strMessage, r.m_strHeaders + "\r\n\r\nfetched body\r\n");
            EXPECT_EQ(copy.m_strAccountAddress, "me@example.org");
        }
        if (c.deleted) {
            EXPECT_NE(ReadAll(settings.spamLogPath).find("buy now"), std::string::npos);
        }
    }
}

// A spam copy that cannot be stored keeps the message on the server and
// says why in a box.
TEST_F(Deletion, ACopyThatCannotBeStoredKeepsTheMessageAndSaysSo) {
    AddFilter("buy now", kFilterDelete);
    settings.confirmDeletions = false;
    settings.keepSpamCopy = true;
    // A file where the folders should be: nothing can be created below it.
    std::ofstream(data + "email_messages") << "in the way";
    ScriptedSession session;
    ImmediateUiBridge bridge(1);
    FilterActions filters(session, bridge, host, actions, account, 0, settings, data);
    MessageRecord r = Spam(true);
    FilterOutcome out = filters.Apply(r, 1, 1, [] { return true; });
    EXPECT_FALSE(out.deleted);
    // No DELE at all: storing the copy has to succeed before the server is told to delete.
    EXPECT_EQ(session.deleCalls, 0);
    ASSERT_EQ(bridge.asked.size(), 1u);
    EXPECT_NE(bridge.asked[0].text.find("unable to create a file"), std::string::npos)
        << bridge.asked[0].text;
    EXPECT_EQ(bridge.asked[0].iconKind, 16);
}

TEST_F(Deletion, ForwardAndReplyHitsAreHandedOnWithTheAccountNumber) {
    // Both texts occur in the subject "buy now", so one Apply has to carry out two filters; the
    // first hit must not end the search.
    AddFilter("buy", kFilterForward);
    AddFilter("now", kFilterReply);
    ScriptedSession session;
    ImmediateUiBridge bridge(1);
    // Account number 3 instead of 0, so that a number lost on the way could not pass unnoticed.
    FilterActions filters(session, bridge, host, actions, account, 3, settings, data);
    MessageRecord r = Spam(true);
    FilterOutcome out = filters.Apply(r, 1, 1, [] { return true; });
    EXPECT_FALSE(out.deleted);
    EXPECT_EQ(actions.forwarded, 1);
    EXPECT_EQ(actions.replyAccounts, std::vector<int>{3});
    EXPECT_EQ(session.deleCalls, 0);
}

} // namespace
