// The quick send window against aiosmtpd (SMTP_PORT) and a server that
// never answers (SMTP_SILENT_PORT); run_with_smtp.py starts both and spools
// what aiosmtpd takes into SMTP_SPOOL.
#include "common/atomic_file.h"
#include "common/language_table.h"
#include "common/settings_key.h"
#include "mail/local_folders.h"
#include "mail/mail_account.h"
#include "mail/quick_send.h"
#include "mail/ui/quick_send_dialog.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

using namespace mornbell;
using namespace mornbell::mail;

namespace {

// An unset variable gives an empty string instead of a null pointer. Where a port is expected,
// std::stoi then throws, so a run without the servers fails loudly.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Writes account 0 to the settings and loads it into the process-wide accounts, which the send
// window reads. It must run before a window is built. The two-second SMTP timeout bounds how long
// the silent server can hold a send.
void StoreAccount(int port, const std::string& smtpServer = "127.0.0.1") {
    CSettingsKey::CreateKey(Hive::CurrentUser, kEmailAccountsKey);
    CSettingsKey key;
    // A failed ASSERT returns from this helper alone; the calling test goes on and fails later for
    // want of an account.
    ASSERT_TRUE(key.Open(Hive::CurrentUser, kEmailAccountsKey));
    const std::pair<const char*, std::string> values[] = {{"sEmail", "me@example.org"},
                                                          {"sLogin", "me"},
                                                          {"sPassword", "secret"},
                                                          {"sPOP3server", "127.0.0.1"},
                                                          {"iCoIleSekund", "120"},
                                                          {"sSMTPserver", smtpServer},
                                                          {"iSMTPport", std::to_string(port)},
                                                          {"iSMTPsecurity", "0"},
                                                          {"iSMTPtimeoutSeconds", "2"},
                                                          {"sShortName", "Home"}};
    for (const auto& [name, value] : values) {
        key.WriteString(std::string("_Setup_Email_Konto0_") + name, value);
    }
    // Writing the settings does not change accounts already in memory, so they are loaded again
    // here.
    ProcessMailAccounts().Load();
}

// One message is two files in the spool, such as 12.eml with the data and 12.rcpt with the
// envelope recipients.
struct Spooled {
    std::string data;
    std::string recipients; // one a line
};

// What aiosmtpd took since the test began, in arrival order.
std::vector<Spooled> SpooledMessages() {
    // Directory order is unspecified, and sorting names as text would put 10.eml before 9.eml.
    // Keys that are numbers give the order of arrival.
    std::map<int, Spooled> byNumber;
    for (const auto& entry : std::filesystem::directory_iterator(Env("SMTP_SPOOL"))) {
        std::string name = entry.path().filename().string();
        if (name.size() > 4 && name.ends_with(".eml")) {
            Spooled m;
            std::string base = entry.path().string();
            base.resize(base.size() - 4);
            ReadWholeFile(entry.path().string(), m.data);
            ReadWholeFile(base + ".rcpt", m.recipients);
            // std::stoi stops at the dot, so "12.eml" gives 12. A name that does not start with a
            // number would throw.
            byNumber[std::stoi(name)] = m;
        }
    }
    std::vector<Spooled> out;
    for (auto& [n, m] : byNumber) {
        out.push_back(m);
    }
    return out;
}

// The spool grows a little after the server said 250.
std::vector<Spooled> WaitForMessages(size_t count) {
    QElapsedTimer t;
    t.start();
    std::vector<Spooled> got;
    // The spool is read before the time is checked, so messages already there return at once.
    // After five seconds whatever came is returned, possibly fewer than asked for, so callers must
    // check the size.
    while ((got = SpooledMessages()).size() < count && t.elapsed() < 5000) {
        QTest::qWait(50);
    }
    return got;
}

// Starts each test with an empty spool and with the window's two prompts replaced by recorders. A
// real message box would wait for a user and hang the run; here errors are collected as text,
// close questions are counted, and closeAnswer decides whether the window may close after a send.
class QuickSend : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& entry : std::filesystem::directory_iterator(Env("SMTP_SPOOL"))) {
            std::filesystem::remove(entry.path());
        }
        QuickSendPrompts().error = [this](QWidget*, const QString& text) {
            errors.push_back(text.toStdString());
        };
        QuickSendPrompts().askClose = [this](QWidget*) {
            ++closeQuestions;
            return closeAnswer;
        };
    }
    std::string Data() const { return data.Path() + "/"; }

    test::TempSettingsStore store;
    test::TempFolder data;
    std::vector<std::string> errors;
    int closeQuestions = 0;
    bool closeAnswer = true;
};

// Clicks Send and waits up to 15 seconds for the result. False stands for a failed send and for a
// timeout alike; a failure the window reported is in the fixture's errors.
bool SendAndWait(CQuickSendDialog& window) {
    // The spy must exist before the click, or a signal emitted during the click would be lost. For
    // the same reason isEmpty() is asked first, as wait() sees just the signals that come after it
    // starts.
    QSignalSpy finished(&window, &CQuickSendDialog::sendFinished);
    window.SendButton()->click();
    if (finished.isEmpty() && !finished.wait(15000)) {
        return false;
    }
    return finished.at(0).at(0).toBool();
}

// An empty text changes nothing, a repeated one moves up instead of being listed twice, and upper
// and lower case count as different. The list holds 20: after 25 insertions 24@x is in front and
// the five oldest are gone.
TEST(SendHistoryLogic, MoveToTopKeepsOneOfEachNewestFirst) {
    struct Case {
        std::vector<std::string> before;
        std::string text;
        std::vector<std::string> after;
    } cases[] = {
        {{}, "a@x", {"a@x"}},
        {{"b@x", "a@x"}, "a@x", {"a@x", "b@x"}},
        {{"a@x"}, "", {"a@x"}},
        {{"a@x", "A@x"}, "A@x", {"A@x", "a@x"}},
    };
    for (Case& c : cases) {
        MoveToTop(c.before, c.text);
        EXPECT_EQ(c.before, c.after) << c.text;
    }
    std::vector<std::string> full;
    for (int i = 0; i < 25; ++i) {
        MoveToTop(full, std::to_string(i) + "@x");
    }
    ASSERT_EQ(full.size(), 20u);
    EXPECT_EQ(full.front(), "24@x");
}

TEST_F(QuickSend, EachHistoryIsSavedOnItsOwn) {
    // Four recipients and no Cc: every recipient is kept.
    SendHistory h;
    // The empty entry and the one of 2,002 characters are left out when the history is saved and
    // loaded. The entries after them must survive, so a skipped entry may not end the list.
    h.to = {"a@x", "", "b@x", std::string(2000, 'c') + "@x", "d@x"};
    h.cc = {};
    ASSERT_TRUE(SaveSendHistory(h));
    SendHistory back = LoadSendHistory();
    EXPECT_EQ(back.to, (std::vector<std::string>{"a@x", "b@x", "d@x"}));
    EXPECT_TRUE(back.cc.empty());
    // A shorter list later leaves nothing of the longer one behind.
    h.to = {"z@x"};
    h.cc = {"c1@x", "c2@x"};
    ASSERT_TRUE(SaveSendHistory(h));
    back = LoadSendHistory();
    EXPECT_EQ(back.to, (std::vector<std::string>{"z@x"}));
    EXPECT_EQ(back.cc, (std::vector<std::string>{"c1@x", "c2@x"}));
}

TEST_F(QuickSend, PlainMessageToSeveralRecipientsAndBothHistoriesKept) {
    StoreAccount(std::stoi(Env("SMTP_PORT")));
    SendHistory old;
    old.to = {"old@example.net", "ann@example.net"};
    // Saved before the window is built, because the window fills its recipient list from the
    // stored history.
    SaveSendHistory(old);
    {
        ComposeRequest r;
        r.to = "ann@example.net, bob@example.net";
        r.cc = "cy@example.net";
        r.subject = "Lunch";
        r.body = "At noon.\r\n.\r\nBring nothing.";
        CQuickSendDialog window(Data(), r);
        EXPECT_EQ(window.FromList()->currentText(), "me@example.org  (127.0.0.1)");
        EXPECT_EQ(window.ToList()->count(), 2);
        // After a timeout no error was recorded, so the failure text must not index an empty
        // vector.
        ASSERT_TRUE(SendAndWait(window)) << (errors.empty() ? "" : errors[0]);
        EXPECT_EQ(closeQuestions, 1);
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(window.windowTitle(), QString::fromStdString(Lang(1275)));
    }
    std::vector<Spooled> got = WaitForMessages(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].recipients, "ann@example.net\nbob@example.net\ncy@example.net\n");
    EXPECT_NE(got[0].data.find("To: ann@example.net, bob@example.net\r\n"), std::string::npos);
    EXPECT_NE(got[0].data.find("Cc: cy@example.net\r\n"), std::string::npos);
    EXPECT_NE(got[0].data.find("Subject: Lunch\r\n"), std::string::npos);
    // The line holding a lone dot would end the SMTP data early if it were sent as it is. Its
    // arrival, with the text after it, shows that it was stuffed on the way out.
    EXPECT_NE(got[0].data.find("At noon.\r\n.\r\nBring nothing."), std::string::npos) << got[0].data;
    EXPECT_EQ(got[0].data.find("Bring nothing.\r\n\r\npersonal"), std::string::npos)
        << "no promotional line unless asked";

    SendHistory now = LoadSendHistory();
    ASSERT_EQ(now.to.size(), 3u);
    EXPECT_EQ(now.to[0], "ann@example.net, bob@example.net");
    EXPECT_EQ(now.to[1], "old@example.net");
    EXPECT_EQ(now.cc, (std::vector<std::string>{"cy@example.net"}));
}

TEST_F(QuickSend, TwoAttachmentsGoAsMultipartAndTheCopyIsKept) {
    StoreAccount(std::stoi(Env("SMTP_PORT")));
    std::string a = data / "notes.txt";
    std::string b = data / "picture.bin";
    WriteFileAtomically(a, std::string(3000, 'n'));
    WriteFileAtomically(b, std::string(1024 * 5 + 7, '\x01'));
    ComposeRequest r;
    r.to = "ann@example.net";
    r.subject = "Files";
    r.body = "Two files.";
    CQuickSendDialog window(Data(), r);
    ASSERT_TRUE(window.AddAttachment(a));
    ASSERT_TRUE(window.AddAttachment(b));
    EXPECT_FALSE(window.AddAttachment(a)) << "listed once";
    ASSERT_EQ(window.AttachmentList()->count(), 2);
    // Sizes are rounded down to whole KB: 3000 / 1024 gives 2, and 5127 / 1024 gives 5.
    EXPECT_EQ(window.AttachmentList()->item(0)->text(), "notes.txt (2 KB)");
    EXPECT_EQ(window.AttachmentList()->item(1)->text(), "picture.bin (5 KB)");
    EXPECT_FALSE(window.AttachmentList()->item(0)->icon().isNull());
    window.KeepCopyBox()->setChecked(true);
    window.PromotionBox()->setChecked(true);
    // Answering No keeps the window open after the send, so its controls can be checked for being
    // enabled again.
    closeAnswer = false;
    ASSERT_TRUE(SendAndWait(window)) << (errors.empty() ? "" : errors[0]);
    EXPECT_TRUE(window.isEnabled());
    EXPECT_TRUE(window.SendButton()->isEnabled()) << "the window stays open after No";

    std::vector<Spooled> got = WaitForMessages(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].data.find("multipart/mixed"), std::string::npos);
    EXPECT_NE(got[0].data.find("notes.txt"), std::string::npos);
    EXPECT_NE(got[0].data.find("picture.bin"), std::string::npos);
    EXPECT_NE(got[0].data.find("Two files.\r\n\r\npersonal organiser for the Linux desktop"),
              std::string::npos);

    CSettingsKey root;
    ASSERT_TRUE(root.Open(Hive::CurrentUser, kSettingsRoot));
    EXPECT_EQ(root.Text("_Email_SEND_keep_cop"), "1") << "stored at once";
    EXPECT_EQ(root.Text("_Email_SEND_add_adv"), "1");
    EXPECT_EQ(ListFolder(Data(), kSentFolder).size(), 1u) << "the copy in the sent folder";
}

TEST_F(QuickSend, ASilentServerLeavesTheWindowResponsiveAndThenFails) {
    StoreAccount(std::stoi(Env("SMTP_SILENT_PORT")));
    ComposeRequest r;
    r.to = "ann@example.net";
    r.subject = "Hello";
    CQuickSendDialog window(Data(), r);
    window.show();
    QSignalSpy finished(&window, &CQuickSendDialog::sendFinished);
    window.SendButton()->click();
    EXPECT_TRUE(window.Sending());
    EXPECT_FALSE(window.SendButton()->isEnabled());
    // The event loop keeps running while the worker waits for the server.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(50);
    // This wait has to stay well below the two-second SMTP timeout, or the send would be over
    // before close() is tried. A 50 ms timer could fire about ten times in it; asking for five
    // leaves room for a slow machine.
    QTest::qWait(500);
    EXPECT_GE(ticks, 5);
    window.close();
    EXPECT_TRUE(window.isVisible()) << "no close while sending";
    ASSERT_TRUE(finished.wait(15000));
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    ASSERT_EQ(errors.size(), 1u);
    // rfind with position 0 matches at the start alone, so this asks for the error to begin with
    // the language text and lets details follow.
    EXPECT_EQ(errors[0].rfind(Lang(1279), 0), 0u) << errors[0];
    EXPECT_EQ(window.windowTitle(), QString::fromStdString(Lang(1275)));
    EXPECT_EQ(window.SubjectField()->text(), "Hello") << "texts kept";
    EXPECT_EQ(closeQuestions, 0);
}

// The addresses are checked before any worker starts, so one error is there as soon as click()
// returns. A single bad address in a list of good ones stops the whole send.
TEST_F(QuickSend, BadAddressesAndAMissingServerStopBeforeSending) {
    struct Case {
        const char* to;
        const char* cc;
    } cases[] = {{"nobody", ""},
                 {"", ""},
                 {"ann@example.net", "not an address"},
                 {"ann@example.net, x", ""}};
    StoreAccount(std::stoi(Env("SMTP_PORT")));
    for (const Case& c : cases) {
        errors.clear();
        ComposeRequest r;
        r.to = c.to;
        r.cc = c.cc;
        CQuickSendDialog window(Data(), r);
        window.SendButton()->click();
        EXPECT_FALSE(window.Sending());
        ASSERT_EQ(errors.size(), 1u) << c.to << " / " << c.cc;
        EXPECT_EQ(errors[0], Lang(1280));
    }
    // No account at all: the server message, not a crash.
    CSettingsKey::DeleteKey(Hive::CurrentUser, kEmailAccountsKey);
    // Deleting the key leaves the loaded accounts as they were; this load makes the process see
    // that there are none.
    ProcessMailAccounts().Load();
    errors.clear();
    ComposeRequest r;
    r.to = "ann@example.net";
    CQuickSendDialog window(Data(), r);
    window.SendButton()->click();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], Lang(1277));
    EXPECT_TRUE(SpooledMessages().empty());
}

} // namespace

int main(int argc, char** argv) {
    // Widgets need a QApplication, so it is made before any test runs. The language file is loaded
    // next, because the tests compare window texts with Lang().
    QApplication app(argc, argv);
    std::string lan = test::SourceDir() + "/data/English.lan";
    LanguageLine(0, 1, lan.c_str());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
