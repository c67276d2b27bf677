// The mail page without a server: the check's notifications, the status
// log, the progress bar, the column memory, reading and copying.
#include "common/app_state.h"
#include "common/language_table.h"
#include "common/secret.h"
#include "common/settings_key.h"
#include "mail/local_folders.h"
#include "mail/mail_account.h"
#include "mail/mail_check.h"
#include "mail/message_lists.h"
#include "mail/ui/email_page.h"
#include "mail/ui/mail_reader_window.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <memory>

using namespace mornbell;
using namespace mornbell::mail;

namespace {

// Runs the page against in-memory message lists, with an account whose server cannot be reached.
// Tests append records and send notifications as a check would, let Qt deliver the events, and
// then call FlushMailEvents so that the page need not wait for its interval.
class PageEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string lan = test::SourceDir() + "/data/English.lan";
        LanguageLine(0, 1, lan.c_str());
        SetSecretKeyProvider([](SecretKey& k) {
            k.fill(5);
            return true;
        });
        CSettingsKey root;
        ASSERT_EQ(root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot), 1);
        // With this value the page opens messages in the built-in reader, which the reading test
        // expects to find in page->Reader().
        root.WriteString("_Setup_Email_More_settings_DONT_USE_OUTLOOK_TO_READ", "1");
        // The lists belong to the process and not to the fixture, so they are emptied before and
        // after each test.
        ProcessMessageLists().Clear();
        ProcessMessageLists().SetDataFolder(data.Path() + "/");
        ProcessMailAccounts().Load();
        AccountForm form = NewAccountForm(0);
        form.email = "alice@example.org";
        form.shortName = "alice";
        form.password = "pw";
        form.pop3Server = "127.0.0.1";
        form.port = 9; // nothing listens: fetching fails at once
        form.security = TlsMode::None;
        ASSERT_EQ(ProcessMailAccounts().Add(form), 0);
        MailAccount a;
        ASSERT_TRUE(ProcessMailAccounts().Get(0, a));
        mailbox = MailboxIdentity(a);
        // Created last, when the account, the language lines and the data folder are in place.
        page = NewPage();
    }
    void TearDown() override {
        // The page goes before the lists are cleared. It must also not be left to the fixture's
        // destructor, because told is declared after page and would be destroyed before it, while
        // the page's callback still refers to it.
        page.reset();
        ProcessMessageLists().Clear();
        SetSecretKeyProvider(nullptr);
    }
    std::unique_ptr<CEmailPP> NewPage() {
        auto p = std::make_unique<CEmailPP>(data.Path() + "/", secret.Path() + "/mail");
        // Messages to the user are collected here so the tests can read them.
        p->SetTell([this](int, const std::string& text) { told.push_back(text); });
        return p;
    }
    // Appends as a check does: one record, one notification.
    void Append(const std::string& subject, const std::string& body = "") {
        MessageRecord r;
        r.m_strSubject = subject;
        r.m_strSender = "Bob <bob@example.org>";
        r.m_strHeaders = "From: Bob <bob@example.org>\r\nSubject: " + subject;
        r.m_strBody = body;
        r.m_strLogKey = "key " + subject;
        // The serial identifies the record within its mailbox; the batch test uses it to mark one
        // message as read.
        r.m_nSerial = ProcessMessageLists().NextSerial();
        ProcessMessageLists().Append(mailbox, std::move(r));
        ProcessMessageLists().Notify(kMailEventListChanged, 0);
    }
    // Reads the subjects from column 3 of the visible rows. Comparing them with Listed checks both
    // content and order.
    std::vector<std::string> Shown() const {
        std::vector<std::string> subjects;
        QTreeWidget* list = page->List();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            subjects.push_back(list->topLevelItem(i)->text(3).toStdString());
        }
        return subjects;
    }
    std::vector<std::string> Listed() const {
        std::vector<std::string> subjects;
        for (const MessageRecord& r : ProcessMessageLists().Snapshot(mailbox).records) {
            subjects.push_back(r.m_strSubject);
        }
        return subjects;
    }
    void Select(int row) {
        QTreeWidget* list = page->List();
        // Earlier selections are dropped first, so that an action on the selection concerns this
        // row alone.
        list->clearSelection();
        list->setCurrentItem(list->topLevelItem(row));
        list->topLevelItem(row)->setSelected(true);
    }

    test::TempSettingsStore store;
    test::TempFolder data;
    test::TempFolder secret;
    std::string mailbox;
    std::unique_ptr<CEmailPP> page;
    std::vector<std::string> told;
};

TEST_F(PageEventsTest, ABatchOfEventsShowsExactlyTheListsInOrder) {
    for (int i = 0; i < 30; ++i) {
        Append("m" + std::to_string(i));
    }
    QApplication::processEvents(); // the events arrive; the page waits
    page->FlushMailEvents();
    EXPECT_EQ(Shown(), Listed());
    ASSERT_EQ(Shown().size(), 30u);

    // More at the end: appended behind the rows there.
    QTreeWidgetItem* first = page->List()->topLevelItem(0);
    for (int i = 30; i < 45; ++i) {
        Append("m" + std::to_string(i));
    }
    QApplication::processEvents();
    page->FlushMailEvents();
    EXPECT_EQ(Shown(), Listed());
    // The same item object is still in the first row, so the 15 new rows were added without
    // rebuilding the tree.
    EXPECT_EQ(page->List()->topLevelItem(0), first);
    EXPECT_TRUE(page->StatisticsText().contains("Total number of messages: 45"));

    // A changed record and a new check that starts the list again.
    std::vector<MessageRecord> records = ProcessMessageLists().Snapshot(mailbox).records;
    ProcessMessageLists().SetRead({mailbox, records[3].m_nSerial}, true);
    ProcessMessageLists().Notify(kMailEventListChanged, 0);
    QApplication::processEvents();
    page->FlushMailEvents();
    // Column 0 shows a star for an unread message. The row after it is checked too, so that a
    // change hitting the wrong row is noticed.
    EXPECT_EQ(page->List()->topLevelItem(3)->text(0), "");
    EXPECT_EQ(page->List()->topLevelItem(4)->text(0), "*");
    // Starts the mailbox's list again, so the 45 earlier rows must vanish. The two new subjects
    // are out of alphabetical order to show that the order of arrival is kept.
    ProcessMessageLists().BeginCheck(mailbox);
    ProcessMessageLists().Notify(kMailEventListChanged, 0);
    Append("again 1");
    Append("again 0");
    QApplication::processEvents();
    page->FlushMailEvents();
    EXPECT_EQ(Shown(), (std::vector<std::string>{"again 1", "again 0"}));
}

// FlushMailEvents is not called here, so the page's own timing must bring the row in. The list is
// still empty right after Append, and the wait then runs the event loop for up to two seconds.
TEST_F(PageEventsTest, EventsReachTheListWithinTheInterval) {
    Append("late");
    EXPECT_EQ(page->List()->topLevelItemCount(), 0);
    EXPECT_TRUE(QTest::qWaitFor([this] { return page->List()->topLevelItemCount() == 1; }, 2000));
}

TEST_F(PageEventsTest, TheStatusLogShowsNewestFirst) {
    // The log separates lines with a carriage return and line feed, while the text widget returns
    // plain line feeds, so the log is converted before comparing.
    auto shownMatches = [this] {
        QApplication::processEvents();
        page->FlushMailEvents();
        return page->Status()->toPlainText() ==
               QString::fromStdString(MailStatusLog()).replace("\r\n", "\n");
    };
    AppendStatus("first line");
    EXPECT_TRUE(shownMatches());
    AppendStatus("second line");
    AppendStatus("third line");
    EXPECT_TRUE(shownMatches());
    EXPECT_TRUE(page->Status()->toPlainText().indexOf("third line") <
                page->Status()->toPlainText().indexOf("first line"));
    // Past its size the log is cut at its end; the page follows.
    for (int i = 0; i < 300; ++i) {
        AppendStatus("line " + std::to_string(i) + " of many");
    }
    EXPECT_TRUE(shownMatches());
}

TEST_F(PageEventsTest, TheProgressBarHidesWhenTheCheckEnds) {
    // Qt reports a child widget as visible only when its parents are shown, so without this the
    // checks for a visible bar would fail.
    page->show();
    struct Case {
        std::vector<int> steps; // percentages; -2 is the end of a check
        bool visible;
        int value;
    };
    // The cases run on the same page one after another, so each begins with the state the previous
    // one left. The case {-2, 20}, for example, must bring back a bar that was hidden before.
    const Case cases[] = {
        {{40}, true, 40},         {{40, 100, 0}, false, 0}, // how every check ends
        {{30, 60, -2}, false, 0},                           // an aborted check
        {{0}, false, 0},                                    // where a check begins
        {{-2, 20}, true, 20},                               // the next check
        {{50, -1}, false, 0},
    };
    for (const Case& c : cases) {
        for (int step : c.steps) {
            if (step == -2) {
                g_mailCheckRunning = 0;
                ProcessMessageLists().Notify(kMailEventCheck, 0);
            } else {
                ProcessMessageLists().Notify(kMailEventProgress, step);
            }
        }
        // The steps of a case are all sent before the events are processed, so the page receives
        // them as one batch and must end in the state of the last one.
        QApplication::processEvents();
        page->FlushMailEvents();
        EXPECT_EQ(page->Progress()->isVisible(), c.visible) << c.steps.front();
        if (c.visible) {
            EXPECT_EQ(page->Progress()->value(), c.value);
        }
    }
}

TEST_F(PageEventsTest, ColumnWidthsAndOrderAreKept) {
    page->List()->setColumnWidth(3, 333);
    page->List()->header()->moveSection(3, 1);
    // The old page is destroyed before the new one is built. The assignment alone would create the
    // new page while the old one still existed, too early for anything saved at the end of its
    // life.
    page.reset();
    page = NewPage();
    EXPECT_EQ(page->List()->columnWidth(3), 333);
    EXPECT_EQ(page->List()->header()->visualIndex(3), 1);
}

// The body is already in the list, so reading needs no server and the reader is there as soon as
// ReadSelected returns. The read mark must reach the record, the message log, the row and the
// statistics.
TEST_F(PageEventsTest, ReadingMarksTheMessageRead) {
    Append("downloaded", "Hello.\r\n");
    page->Refresh();
    Select(0);
    ASSERT_EQ(page->List()->topLevelItem(0)->text(0), "*");
    page->ReadSelected();
    ASSERT_NE(page->Reader(), nullptr);
    MessageRecord r = ProcessMessageLists().Snapshot(mailbox).records.front();
    EXPECT_TRUE(r.m_bRead);
    EXPECT_EQ(ProcessMessageLists().MessageLog(r, 0, MessageLogKind::Read), 1);
    EXPECT_EQ(page->List()->topLevelItem(0)->text(0), "");
    EXPECT_TRUE(page->StatisticsText().contains("New messages: 0"));
    page->Reader()->close();
}

TEST_F(PageEventsTest, CopiesSelectedMessagesToALocalFolder) {
    Append("with body", "Kept text.\r\n");
    Append("headers only");
    page->Refresh();
    page->List()->selectAll();
    // The spy is set up before the copy starts, so that a quick finish is not missed.
    QSignalSpy finished(page.get(), &CEmailPP::operationFinished);
    page->CopySelected(kSpamFolder);
    ASSERT_TRUE(finished.wait(20000));
    std::vector<LocalMessage> stored = ListFolder(data.Path() + "/", kSpamFolder);
    // The message without a body would have to be fetched from a port where nobody listens, so one
    // of the two can be stored. Both outcomes appear together in the last text told.
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].subject, "with body");
    // Append leaves the headers without a closing line break, so copying has to put the blank line
    // between headers and body itself.
    EXPECT_NE(stored[0].record.m_strMessage.find("\r\n\r\nKept text."), std::string::npos);
    EXPECT_EQ(stored[0].record.m_strAccountName, "alice");
    ASSERT_FALSE(told.empty());
    EXPECT_NE(told.back().find("Message copied: with body"), std::string::npos) << told.back();
    EXPECT_NE(told.back().find("Unable to copy: headers only"), std::string::npos);
}

} // namespace

int main(int argc, char** argv) {
    // Qt needs the application object before the first widget is made, and the tests create pages,
    // so gtest's ready-made main would not do.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
