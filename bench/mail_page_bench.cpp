// The UI thread's CPU time while a check appends N messages to the mail
// page, one list-changed event per message as the check sends them, with a
// status line every 50 messages. "per-event" refreshes the whole page on
// every event (how the page handled them before it gathered them);
// "gathered" is the page's own handling. Offscreen:
//   QT_QPA_PLATFORM=offscreen MORNBELL_SOURCE_DIR=. build/release/bench/mail_page_bench
#include "common/language_table.h"
#include "common/secret.h"
#include "mail/mail_account.h"
#include "mail/mail_check.h"
#include "mail/message_lists.h"
#include "mail/ui/email_page.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

using namespace mornbell;
using namespace mornbell::mail;

namespace {

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Passes every event on to the UI thread, where the page is refreshed
// whole, and the status log rewritten whole, once per event.
class PerEventRefresh final : public MailEventObserver {
public:
    explicit PerEventRefresh(CEmailPP& page) : page_(page) {}
    void OnMailEvent(int code, int) override {
        CEmailPP* page = &page_;
        QMetaObject::invokeMethod(
            page,
            [page, code] {
                if (code == kMailEventListChanged) {
                    page->Refresh();
                } else if (code == kMailEventStatus) {
                    page->Status()->setPlainText(QString::fromStdString(MailStatusLog()));
                }
            },
            Qt::QueuedConnection);
    }

private:
    CEmailPP& page_;
};

// One check's worth of appends from another thread; returns the UI
// thread's CPU milliseconds until the page shows every message and its
// event queue is empty.
double Run(CEmailPP& page, const std::string& mailbox, int count) {
    ProcessMessageLists().BeginCheck(mailbox);
    page.Refresh();
    bool drained = false;
    double start = ThreadCpuMs();
    std::thread check([&] {
        for (int i = 0; i < count; ++i) {
            MessageRecord r;
            r.m_strSubject = "Message " + std::to_string(i);
            r.m_strSender = "Sender " + std::to_string(i % 97) + " <s@example.org>";
            r.m_strDate = "Tue, 4 Jun 2024 10:00:00 +0000";
            r.m_strHeaders = "From: s@example.org\r\nSubject: " + r.m_strSubject;
            r.m_strLogKey = mailbox + " " + std::to_string(i);
            r.m_nSize = 2048;
            r.m_nSerial = ProcessMessageLists().NextSerial();
            ProcessMessageLists().Append(mailbox, std::move(r));
            ProcessMessageLists().Notify(kMailEventListChanged, 0);
            if (i % 50 == 0) {
                AppendStatus("Reading message " + std::to_string(i));
            }
        }
        // Handled after every event the check sent.
        QMetaObject::invokeMethod(
            &page, [&drained] { drained = true; }, Qt::QueuedConnection);
    });
    while (!drained || page.List()->topLevelItemCount() != count) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    check.join();
    // Whatever is still queued or gathered belongs to this check.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return ThreadCpuMs() - start;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::string lan = test::SourceDir() + "/data/English.lan";
    LanguageLine(0, 1, lan.c_str());
    SetSecretKeyProvider([](SecretKey& k) {
        k.fill(9);
        return true;
    });
    test::TempSettingsStore store;
    test::TempFolder data;
    test::TempFolder secret;
    ProcessMessageLists().SetDataFolder(data.Path() + "/");
    ProcessMailAccounts().Load();
    AccountForm form = NewAccountForm(0);
    form.email = "bench@example.org";
    form.shortName = "bench";
    form.password = "pw";
    form.pop3Server = "127.0.0.1";
    form.security = TlsMode::None;
    if (ProcessMailAccounts().Add(form) != 0) {
        std::fprintf(stderr, "no account\n");
        return 1;
    }
    MailAccount a;
    ProcessMailAccounts().Get(0, a);
    std::string mailbox = MailboxIdentity(a);
    CEmailPP page(data.Path() + "/", secret.Path() + "/mail");
    page.resize(1000, 600);
    page.show();

    // The per-event refresh grows with the square of the count: above
    // this it is left out unless asked for.
    int perEventLimit = argc > 1 ? std::atoi(argv[1]) : 2000;
    std::printf("%8s %16s %16s\n", "messages", "per-event ms", "gathered ms");
    for (int count : {500, 2000, 10000}) {
        double gathered = Run(page, mailbox, count);
        double perEvent = -1;
        if (count <= perEventLimit) {
            ProcessMessageLists().Unsubscribe(&page);
            PerEventRefresh old(page);
            ProcessMessageLists().Subscribe(&old);
            perEvent = Run(page, mailbox, count);
            ProcessMessageLists().Unsubscribe(&old);
            ProcessMessageLists().Subscribe(&page);
            QApplication::processEvents();
        }
        if (perEvent < 0) {
            std::printf("%8d %16s %16.0f\n", count, "-", gathered);
        } else {
            std::printf("%8d %16.0f %16.0f\n", count, perEvent, gathered);
        }
        std::fflush(stdout);
    }
    SetSecretKeyProvider(nullptr);
    return 0;
}
