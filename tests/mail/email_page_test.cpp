// The mail page against the Dovecot that email_page_test.py starts.
#include "common/language_table.h"
#include "common/secret.h"
#include "common/settings_key.h"
#include "mail/imap_session.h"
#include "mail/local_folders.h"
#include "mail/mail_account.h"
#include "mail/mail_check.h"
#include "mail/message_lists.h"
#include "mail/mime_header.h"
#include "mail/pop3_session.h"
#include "mail/ui/attachments_window.h"
#include "mail/ui/email_page.h"
#include "mail/ui/mail_browser.h"
#include "mail/ui/mail_reader_window.h"
#include "platform/open_web_address.h"
#include "tests/support/temp_folder.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>

using namespace mornbell;
using namespace mornbell::mail;
namespace fs = std::filesystem;

namespace {

// An unset variable becomes an empty string, since building a std::string from a null pointer is
// undefined.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

// std::stoi throws on an empty string, so initTestCase checks that the port is set before anything
// calls this.
int Pop3Port() {
    return std::stoi(Env("POP3_PORT"));
}

// Gives a session that is not yet connected; the caller logs in and plays a second mail program on
// the same mailbox.
Pop3Session OtherClient() {
    Pop3Options o;
    o.security = TlsMode::None;
    return Pop3Session(o);
}

// Asks the server itself in a session of its own, so the result does not depend on what the page
// believes. It stays -1 when the login fails. A POP3 session locks the mailbox, so call this while
// the page is not working; Quit releases the lock.
int ServerCount() {
    Pop3Options o;
    o.security = TlsMode::None;
    Pop3Session s(o);
    int count = -1;
    uint64_t size = 0;
    if (s.Connect("127.0.0.1", Env("POP3_USER"), Env("POP3_PASSWORD"), Pop3Port()) == 1) {
        s.Stat(count, size);
        s.Quit();
    }
    return count;
}

// Does nothing unless a folder for pictures is given. The wait lets the windows finish painting
// before ImageMagick's import captures the whole screen.
void Shot(const char* name) {
    std::string dir = Env("SCREENSHOT_DIR");
    if (dir.empty()) {
        return;
    }
    QTest::qWait(700);
    QProcess::execute("import", {"-window", "root", QString::fromStdString(dir + "/" + name)});
}

// Adds nothing to the base class, so the checker runs with its default behaviour.
class NoHost : public MailCheckHost {};

// Ignores the forwarding and replies a check may ask for, so the check has no effect beyond
// filling the lists.
class NoActions final : public MailActions {
public:
    void QueueForwarding(const MessageRecord&) override {}
    void FilterReply(const MessageRecord&, int) override {}
    void AutoRespond(const MessageRecord&, int) override {}
};

} // namespace

// Qt Test runs the slots in the order they are declared, and they share one page, one account and
// one server mailbox. Later slots build on earlier ones: the six messages become five when another
// client deletes one, then three after two deletions on the page, and the link test uses the
// reader the HTML test left open. Moving a slot or changing its messages can therefore break those
// after it.
class EmailPageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void listsTheMessagesWithColumnsAndStatistics();
    void readsAPlainBodyOnDemandAndEscapesIt();
    void showsHtmlWithoutTouchingTheNetwork();
    void linksOpenOnlyAfterConfirming();
    void attachmentsAreSavedInsideTheirFolder();
    void aBusyMailboxIsLeftAlone();
    void tellsWhenAnotherClientDeletedTheMessage();
    void copiesAMessageFetchingItsBody();
    void deletesWithAndWithoutTheTrashCopy();
    void marksAnImapMessageReadOnTheServer();
    void cleanupTestCase();

private:
    QTreeWidgetItem* Select(const char* subject);
    CEmailReader* Read(const char* subject);
    // Shows a view and waits until it is prepared.
    bool ShowView(CEmailReader* reader, int view);

    // Members are destroyed from last to first, so the folders and the settings store outlive the
    // page that uses them.
    std::unique_ptr<test::TempSettingsStore> store_;
    std::unique_ptr<test::TempFolder> data_;
    std::unique_ptr<test::TempFolder> private_;
    std::unique_ptr<CEmailPP> page_;
    std::vector<std::string> told_;
    // Counts the questions asked through SetAskConfirm. Tests set it to zero before an action
    // whose questions they count.
    int confirms_ = 0;
};

void EmailPageTest::initTestCase() {
    // Stops with a plain failure if the test is started without the environment its server script
    // provides.
    QVERIFY(!Env("POP3_PORT").empty());
    std::string lan = test::SourceDir() + "/data/English.lan";
    LanguageLine(0, 1, lan.c_str());
    store_ = std::make_unique<test::TempSettingsStore>();
    data_ = std::make_unique<test::TempFolder>();
    private_ = std::make_unique<test::TempFolder>();
    SetSecretKeyProvider([](SecretKey& k) {
        k.fill(7);
        return true;
    });
    CSettingsKey root;
    QCOMPARE(root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot), 1);
    root.WriteString("_Setup_Email_More_settings_DONT_USE_OUTLOOK_TO_READ", "1");
    root.WriteString("email_reader_attachment_show_pic", "0");

    AccountForm form = NewAccountForm(0);
    form.email = "alice@example.org";
    form.shortName = "alice";
    form.password = Env("POP3_PASSWORD");
    form.pop3Server = "127.0.0.1";
    form.port = Pop3Port();
    form.security = TlsMode::None;
    form.useCustomLogin = true;
    form.customLogin = Env("POP3_USER");
    form.enabled = true;
    // The check fetches no bodies, so a first read or copy has to get the body from the server.
    // The tests for the download question depend on this.
    form.downloadBodies = false;
    QCOMPARE(ProcessMailAccounts().Add(form), 0);

    NoHost host;
    ImmediateUiBridge bridge;
    NoActions actions;
    MailChecker checker(host, bridge, actions, data_->Path() + "/");
    // Runs on the test's own thread, so the lists are filled before the page is created.
    CheckResult r = checker.CheckAccount(0);
    QVERIFY2(r.connected, r.error.c_str());
    QCOMPARE(r.messages, 6);

    page_ = std::make_unique<CEmailPP>(data_->Path() + "/", private_->Path() + "/mail");
    page_->SetTell([this](int, const std::string& text) { told_.push_back(text); });
    page_->SetAskConfirm([this](const ConfirmSetup& s) {
        ++confirms_;
        // Answers 1 to the question about downloading a body and 2 to any other, so the fetch goes
        // ahead and nothing else is agreed to by accident.
        return s.valueName == "DONT_SHOW_email_dload_body" ? 1 : 2;
    });
    page_->resize(1000, 600);
    page_->show();
}

void EmailPageTest::cleanupTestCase() {
    // The page is destroyed first, while the key provider and the callbacks it was given are still
    // in place.
    page_.reset();
    SetSecretKeyProvider(nullptr);
    platform::SetWebAddressOpener(nullptr);
}

// Selects the first row with this subject and returns it. With no such row it returns null and
// leaves nothing selected, which the delete test uses as proof that a message has left the list.
QTreeWidgetItem* EmailPageTest::Select(const char* subject) {
    QTreeWidget* list = page_->List();
    list->clearSelection();
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list->topLevelItem(i);
        if (item->text(3) == subject) {
            list->setCurrentItem(item);
            item->setSelected(true);
            return item;
        }
    }
    return nullptr;
}

// Selects the message, starts the read, waits for the fetch to finish and then for the view to be
// prepared. Each wait is limited to 30 seconds and a failure gives null. It suits messages whose
// body must still be fetched; the second read of a body already in the list calls ReadSelected
// directly.
CEmailReader* EmailPageTest::Read(const char* subject) {
    if (Select(subject) == nullptr) {
        return nullptr;
    }
    // Created before the read starts, so a fetch that ends quickly is still counted.
    QSignalSpy finished(page_.get(), &CEmailPP::operationFinished);
    page_->ReadSelected();
    if (!finished.wait(30000)) {
        return nullptr;
    }
    CEmailReader* reader = page_->Reader();
    return reader != nullptr && ShowView(reader, reader->View()) ? reader : nullptr;
}

bool EmailPageTest::ShowView(CEmailReader* reader, int view) {
    reader->ShowView(view);
    // qWaitFor keeps the event loop running, so work that reports back through events can
    // complete.
    return QTest::qWaitFor([reader] { return !reader->Preparing(); }, 30000);
}

void EmailPageTest::listsTheMessagesWithColumnsAndStatistics() {
    // The check's notifications reach the page on its own thread.
    ProcessMessageLists().Notify(kMailEventProgress, 40);
    AppendStatus("Checked alice");
    ProcessMessageLists().Notify(kMailEventStatus, 0);
    // The notification arrives through the event loop, so the check is repeated until the bar
    // appears or the time runs out.
    QTRY_VERIFY(page_->Progress()->isVisible());
    QCOMPARE(page_->Progress()->value(), 40);
    QVERIFY(page_->Status()->toPlainText().contains("Checked alice"));
    // A negative percentage hides the bar, as at the end of an interrupted check.
    ProcessMessageLists().Notify(kMailEventProgress, -1);
    QTRY_VERIFY(!page_->Progress()->isVisible());

    QTreeWidget* list = page_->List();
    // One tab for the single account and one for all accounts together.
    QCOMPARE(page_->Accounts()->count(), 2);
    QCOMPARE(page_->Accounts()->tabText(1), QString("All accounts"));
    QCOMPARE(list->topLevelItemCount(), 6);
    QCOMPARE(list->headerItem()->text(2), QString("From:"));
    QCOMPARE(list->headerItem()->text(3), QString("Subject:"));
    QCOMPARE(list->topLevelItem(0)->text(3), QString("Plain hello"));
    QCOMPARE(list->topLevelItem(0)->text(2), QString("Sender Name <sender@example.org>"));
    QVERIFY(page_->StatisticsText().contains("Total number of messages: 6"));
    QVERIFY(page_->StatisticsText().contains("New messages: 6"));
    page_->SelectAccount(0);
    QVERIFY(page_->SwitchesText().contains("Checked in background: Yes"));
    QVERIFY(page_->SwitchesText().contains("Auto-responder active: No"));
    QCOMPARE(list->topLevelItemCount(), 6);
    // Column 1 is hidden once a single account is selected.
    QVERIFY(list->isColumnHidden(1));
    Select("Plain hello");
    // Marks one of six unread messages, which brings the count of new ones from 6 to 5.
    page_->MarkSelected(true);
    QVERIFY(page_->StatisticsText().contains("New messages: 5"));
    Shot("list.png");
}

void EmailPageTest::readsAPlainBodyOnDemandAndEscapesIt() {
    confirms_ = 0;
    CEmailReader* reader = Read("Plain hello");
    QVERIFY(reader != nullptr);
    QCOMPARE(confirms_, 1); // the account does not download bodies
    // Nothing was told to the user, so the fetch met no problem worth a message.
    QVERIFY(told_.empty());
    QString shown = reader->Browser()->toPlainText();
    // The tags of a plain message must appear as typed. Had they been taken as HTML, the text
    // shown would lack them.
    QVERIFY2(shown.contains("Hello <b>not bold</b> & <script>alert(1)</script>"),
             qPrintable(shown));
    QVERIFY(reader->Preview().html);
    // A web address in the plain text has been turned into a link, although the text around it is
    // escaped.
    QVERIFY(reader->Preview().text.find("<A HREF=\"http://example.org/page\"") !=
            std::string::npos);
    QCOMPARE(fs::path(reader->Preview().path).parent_path().string(),
             private_->Path() + "/mail/preview");
    // Masking with perms::all leaves out the special bits, so exactly read, write and search for
    // the owner may remain.
    QCOMPARE(fs::status(private_->Path() + "/mail").permissions() & fs::perms::all,
             fs::perms::owner_all);
    Shot("plain.png");
    QVERIFY(ShowView(reader, kViewPlain));
    QVERIFY(!reader->Preview().html);
    QVERIFY(reader->Browser()->toPlainText().contains("http://example.org/page for you."));

    // The body is in the list now: a second read needs no server.
    confirms_ = 0;
    Select("Plain hello");
    page_->ReadSelected();
    // Checked straight after the call: a fetch would still be under way at this point.
    QVERIFY(!page_->Working());
    QVERIFY(page_->Reader() != nullptr);
    QCOMPARE(confirms_, 0);
    page_->Reader()->close();
    // The reader goes away through the event loop some time after close, hence the repeated check.
    QTRY_VERIFY(page_->Reader() == nullptr);

    // With an outside reader chosen and nothing on the desktop to open the
    // message, the built-in reader shows it instead of nothing happening.
    CSettingsKey root;
    QVERIFY(root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot));
    root.WriteString("_Setup_Email_More_settings_DONT_USE_OUTLOOK_TO_READ", "0");
    // Atomic because the opener may be called from a thread other than the test's.
    std::atomic<int> handed{0};
    platform::SetWebAddressOpener([&](const std::string&) {
        ++handed;
        // Returning false reports that no program took the message, which leads the page to fall
        // back on its own reader.
        return false;
    });
    Select("Plain hello");
    page_->ReadSelected();
    QTRY_VERIFY(page_->Reader() != nullptr);
    QCOMPARE(handed.load(), 1);
    page_->Reader()->close();
    // The opener refers to a local variable, so it is removed before the function returns. The
    // setting is put back as well, because later slots read messages in the built-in reader.
    platform::SetWebAddressOpener(nullptr);
    root.WriteString("_Setup_Email_More_settings_DONT_USE_OUTLOOK_TO_READ", "1");
}

void EmailPageTest::showsHtmlWithoutTouchingTheNetwork() {
    CEmailReader* reader = Read("HTML news");
    QVERIFY(reader != nullptr);
    QVERIFY(reader->Preview().html);
    reader->resize(800, 650);
    reader->show();
    QTest::qWait(300);
    reader->grab(); // lays out and paints, so every resource is asked for
    CMailBrowser* view = reader->Browser();
    QVERIFY(view->toPlainText().contains("Newsletter"));
    // The message asks for at least two resources, so the check that follows cannot pass merely
    // because nothing was requested.
    QVERIFY(view->Requested() >= 2);
    // The carried picture is the one resource that loads.
    QCOMPARE(view->Requested() - view->Refused(), 1);
    Shot("html.png");
    // Each view is prepared and painted in turn, ending with the HTML view again. The reader stays
    // open for the link test.
    for (int v : {kViewPlain, kViewRaw, kViewRawHeaders, kViewHtml}) {
        QVERIFY(ShowView(reader, v));
        reader->grab();
    }
    // Keeps the event loop running for half a second, so that a delayed request would still happen
    // within this test.
    QTest::qWait(500);
}

// Takes links of several kinds through FollowLink. The script and file addresses are refused
// without a question, a web address is refused when the user says no, and after a yes it is handed
// to the opener.
void EmailPageTest::linksOpenOnlyAfterConfirming() {
    CEmailReader* reader = page_->Reader();
    QVERIFY(reader != nullptr);
    // Guards the list, because the opener may run on another thread.
    std::mutex m;
    std::vector<std::string> opened;
    platform::SetWebAddressOpener([&](const std::string& url) {
        std::lock_guard lock(m);
        opened.push_back(url);
        return true;
    });
    int asked = 0;
    bool answer = false;
    reader->SetConfirmLink([&](const std::string&) {
        ++asked;
        return answer;
    });
    std::string canary = "http://127.0.0.1:" + Env("CANARY_PORT") + "/clicked";
    QVERIFY(!reader->FollowLink(QUrl("javascript:alert(1)")));
    QVERIFY(!reader->FollowLink(QUrl("file:///etc/passwd")));
    QCOMPARE(asked, 0);
    QVERIFY(!reader->FollowLink(QUrl(QString::fromStdString(canary))));
    QCOMPARE(asked, 1);
    answer = true;
    QVERIFY(reader->FollowLink(QUrl(QString::fromStdString(canary))));
    // The check is evaluated again in each round and takes the lock anew. The temporary guard
    // lives until the end of the full expression, so the size is read while the lock is held.
    QTRY_COMPARE((std::lock_guard(m), opened.size()), size_t(1));
    QCOMPARE(opened[0], canary);
    // The opener captured the local list and mutex, so it must not outlive this function.
    platform::SetWebAddressOpener(nullptr);
    reader->close();
}

void EmailPageTest::attachmentsAreSavedInsideTheirFolder() {
    CEmailReader* reader = Read("Files for you");
    QVERIFY(reader != nullptr);
    Shot("files.png");
    CAttachmentsWindow* w = reader->OpenAttachments();
    QTreeWidget* list = w->List();
    QCOMPARE(list->topLevelItemCount(), 5);
    test::TempFolder root;
    // The target lies inside an otherwise empty folder. A file name that climbs one level up would
    // leave a second entry there, which the count below would reveal.
    std::string target = root / "target";
    fs::create_directory(target);
    w->SetTargetFolder(target);
    std::vector<std::string> saved = w->SaveAll();
    QCOMPARE(saved.size(), size_t(5));
    for (const std::string& p : saved) {
        QCOMPARE(fs::path(p).parent_path().string(), target);
    }
    // Looks for the file that an attachment name with an absolute path would have created.
    QVERIFY(!fs::exists("/tmp/mornbell-absolute"));
    // Counts the entries of the outer folder; the target must be the only one.
    QCOMPARE(std::distance(fs::directory_iterator(root.Path()), fs::directory_iterator()), 1L);
    Shot("attachments.png");

    int asked = 0;
    std::vector<std::string> opened;
    w->SetAskOpenProgram([&](const std::string&) {
        ++asked;
        return false;
    });
    w->SetOpener([&](const std::string& p) { opened.push_back(p); });
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QString name = list->topLevelItem(i)->text(0);
        // Sets or clears every row, so exactly these two names remain selected whatever was
        // selected before.
        list->topLevelItem(i)->setSelected(name == "setup.exe" || name == "report.txt");
    }
    w->OpenSelected();
    QCOMPARE(asked, 1); // the program, and only it, was asked about
    QCOMPARE(opened.size(), size_t(1));
    // The user refused the program, so the text file alone was passed on, and without a question.
    QCOMPARE(fs::path(opened[0]).filename().string(), std::string("report.txt"));
    reader->close();
}

// The test takes the mailbox as a running check would. Reading a message whose body is not yet
// here must then end at once with a notice, without waiting and without starting an operation.
void EmailPageTest::aBusyMailboxIsLeftAlone() {
    told_.clear();
    MailAccount a;
    QVERIFY(ProcessMailAccounts().Get(0, a));
    std::string mailbox = MailboxIdentity(a);
    QVERIFY(ProcessMailAccounts().TryAcquireMailbox(mailbox));
    // A second attempt fails even for the same holder, so a mailbox must be released before it can
    // be taken again.
    QVERIFY(!ProcessMailAccounts().TryAcquireMailbox(mailbox));
    Select("Delete keep");
    page_->ReadSelected();
    QVERIFY(!page_->Working());
    // Released before the texts are compared, because a failed comparison returns at once and
    // would leave the mailbox taken for the later slots.
    ProcessMailAccounts().ReleaseMailbox(mailbox);
    QCOMPARE(told_.size(), size_t(1));
    QCOMPARE(told_[0], Lang(1254));
}

void EmailPageTest::tellsWhenAnotherClientDeletedTheMessage() {
    Pop3Session other = OtherClient();
    QCOMPARE(other.Connect("127.0.0.1", Env("POP3_USER"), Env("POP3_PASSWORD"), Pop3Port()), 1);
    int count = 0;
    uint64_t size = 0;
    QCOMPARE(other.Stat(count, size), 1);
    int deleted = 0;
    // POP3 keeps message numbers fixed during a session, so the loop can go on after a deletion
    // without skipping a message.
    for (int n = 1; n <= count; ++n) {
        std::string headers;
        if (other.Top(n, headers) == 1 && GetSubject(headers) == "Gone elsewhere") {
            QCOMPARE(other.Dele(n), 1);
            ++deleted;
        }
    }
    // A POP3 server removes the marked messages when the session ends with QUIT, so the deletion
    // counts only after this succeeds.
    QCOMPARE(other.Quit(), 1);
    QCOMPARE(deleted, 1);

    told_.clear();
    // The page still lists the message and tries to fetch it. Either the read fails or no reader
    // is open, and the user gets exactly one explanation.
    QVERIFY(Read("Gone elsewhere") == nullptr || page_->Reader() == nullptr);
    QCOMPARE(told_.size(), size_t(1));
    QCOMPARE(told_[0], std::string("There was no such e-mail on server!"));
}

void EmailPageTest::copiesAMessageFetchingItsBody() {
    std::string data = data_->Path() + "/";
    // The folder is created under its plain name but addressed with the USER_ prefix when copying
    // and listing.
    QCOMPARE(CreateUserFolder(data, "Kept"), std::string("Kept"));
    QVERIFY(Select("Delete drop") != nullptr);
    told_.clear();
    QSignalSpy finished(page_.get(), &CEmailPP::operationFinished);
    page_->CopySelected("USER_Kept");
    QVERIFY(finished.wait(30000));
    std::vector<LocalMessage> kept = ListFolder(data, "USER_Kept");
    QCOMPARE(kept.size(), size_t(1));
    QCOMPARE(kept[0].subject, std::string("Delete drop"));
    // The check had left this body on the server, so finding it after the blank line shows that
    // the copy fetched it.
    QVERIFY(kept[0].record.m_strMessage.find("\r\n\r\nno copy") != std::string::npos);
    QCOMPARE(kept[0].record.m_strAccountAddress, std::string("alice@example.org"));
    QCOMPARE(told_.size(), size_t(1));
    QCOMPARE(told_[0], std::string("Message copied: Delete drop"));
}

void EmailPageTest::deletesWithAndWithoutTheTrashCopy() {
    int before = ServerCount();
    // Six messages were there at first, and the previous client session removed one. The page now
    // deletes two, so the count goes from 5 to 4 and then to 3.
    QCOMPARE(before, 5);
    told_.clear();
    WarningChoiceSetup asked;
    bool keep = true;
    page_->SetAskChoice([&](const WarningChoiceSetup& s, bool& checked) {
        asked = s;
        // The second argument carries the state of the box back to the page: true keeps a copy in
        // the trash, false deletes without one.
        checked = keep;
        return 1;
    });
    QVERIFY(Select("Delete keep") != nullptr);
    // One spy serves both deletions, since each wait looks for a new signal and not for one
    // already recorded.
    QSignalSpy finished(page_.get(), &CEmailPP::operationFinished);
    page_->DeleteSelected();
    QVERIFY(finished.wait(30000));
    QCOMPARE(asked.valueName, std::string("_Keep_copy_of_deleted_messages"));
    QCOMPARE(asked.message, "\n" + Lang(351));
    QVERIFY(told_.empty());
    QVERIFY(Select("Delete keep") == nullptr);
    QCOMPARE(ServerCount(), before - 1);
    std::vector<LocalMessage> trash = ListFolder(data_->Path() + "/", kTrashFolder);
    QCOMPARE(trash.size(), size_t(1));
    QCOMPARE(trash[0].subject, std::string("Delete keep"));

    keep = false;
    QVERIFY(Select("Delete drop") != nullptr);
    page_->DeleteSelected();
    QVERIFY(finished.wait(30000));
    QVERIFY(Select("Delete drop") == nullptr);
    QCOMPARE(ServerCount(), before - 2);
    // Still a single entry in the trash, so the second message was deleted without leaving a copy.
    QCOMPARE(ListFolder(data_->Path() + "/", kTrashFolder).size(), size_t(1));

    // No on the box deletes nothing.
    page_->SetAskChoice([](const WarningChoiceSetup&, bool& checked) {
        // The box is ticked but the answer is 2, so the tick alone must not lead to a deletion.
        // This handler also replaces the one that refers to local variables of this function.
        checked = true;
        return 2;
    });
    QVERIFY(Select("Plain hello") != nullptr);
    page_->DeleteSelected();
    QVERIFY(!page_->Working());
    QCOMPARE(ServerCount(), before - 2);
}

// The same mailbox as an IMAP account: marking unread and read on the page
// clears and sets \Seen on the server (the POP3 reading above set it).
void EmailPageTest::marksAnImapMessageReadOnTheServer() {
    // Same user and password as the POP3 account, but through the IMAP port. Add must return 1,
    // the number next to the existing account 0.
    AccountForm form = NewAccountForm(1);
    form.email = "imap@example.org";
    form.shortName = "imap";
    form.password = Env("POP3_PASSWORD");
    form.pop3Server = "127.0.0.1";
    form.port = std::stoi(Env("IMAPS_PORT"));
    form.protocol = MailProtocol::Imap;
    form.useCustomLogin = true;
    form.customLogin = Env("POP3_USER");
    QCOMPARE(ProcessMailAccounts().Add(form), 1);
    NoHost host;
    ImmediateUiBridge bridge;
    NoActions actions;
    MailChecker checker(host, bridge, actions, data_->Path() + "/");
    CheckResult r = checker.CheckAccount(1);
    QVERIFY2(r.connected, r.error.c_str());
    page_->SelectAccount(1);
    // Opens a new session on every call and finds the message by its subject, so the flag comes
    // from the server and not from the page. It returns 1 for read, 0 for unread and -1 if the
    // login fails or the message is missing, so a failure cannot pass for either state.
    auto seen = [] {
        ImapSession s{ImapOptions{}};
        int count = 0;
        uint64_t size = 0;
        if (s.Connect("127.0.0.1", Env("POP3_USER"), Env("POP3_PASSWORD"),
                      std::stoi(Env("IMAPS_PORT"))) != 1 ||
            s.Stat(count, size) != 1) {
            return -1;
        }
        for (int n = 1; n <= count; ++n) {
            std::string headers;
            if (s.Top(n, headers) == 1 &&
                headers.find("Subject: Plain hello") != std::string::npos) {
                return s.Seen(n) ? 1 : 0;
            }
        }
        return -1;
    };
    QCOMPARE(seen(), 1);
    QSignalSpy finished(page_.get(), &CEmailPP::operationFinished);
    // The message starts out read, so unread comes first and both steps change something: the
    // server's flag goes from 1 to 0 and back to 1. Marking it read first would prove nothing.
    for (bool read : {false, true}) {
        QVERIFY(Select("Plain hello") != nullptr);
        page_->MarkSelected(read);
        QVERIFY(finished.wait(30000));
        QVERIFY(told_.empty());
        QCOMPARE(seen(), read ? 1 : 0);
    }
}

// Creates the application object and runs the slots. The generated file is included after it
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(EmailPageTest)
#include "email_page_test.moc"
