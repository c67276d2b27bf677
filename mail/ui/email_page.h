#pragma once

#include "common/confirmation.h"
#include "mail/mail_account.h"
#include "mail/mailbox_operations.h"
#include "mail/message_lists.h"

#include <QWidget>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class QDialog;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabBar;
class QTreeWidget;

namespace mornbell::mail {

class CEmailReader;

// The e-mail tab: the message list of each account (and of all accounts),
// the check cycle's status, and the operations on the listed messages. Work
// on a mailbox runs on a worker thread while a wait window offers to abort;
// the worker holds the mailbox's busy flag while it talks to the server.
class CEmailPP : public QWidget, public MailEventObserver, public AccountsObserver {
    Q_OBJECT
public:
    // Boxes the page shows; tests replace them.
    using AskChoice = std::function<int(const WarningChoiceSetup&, bool& checked)>;
    using AskConfirm = std::function<int(const ConfirmSetup&)>;
    using Tell = std::function<void(int iconKind, const std::string& text)>;

    CEmailPP(std::string dataFolder, std::string privateFolder, QWidget* parent = nullptr);
    ~CEmailPP() override;

    void SetAskChoice(AskChoice ask) { askChoice_ = std::move(ask); }
    void SetAskConfirm(AskConfirm ask) { askConfirm_ = std::move(ask); }
    void SetTell(Tell tell) { tell_ = std::move(tell); }

    // Called on the thread that caused the event; handled on the UI thread.
    void OnMailEvent(int code, int parameter) override;
    void HandleMailEvent(int code, int parameter);
    // Any thread: the account tabs are rebuilt on the page's own.
    void AccountsChanged() override;

    // The account shown: 0..n-1, or -1 for all accounts.
    void SelectAccount(int n);
    int SelectedAccount() const { return selected_; }
    void Refresh();

    // The buttons' operations.
    void ReadSelected();
    void DeleteSelected();
    void ReplySelected();
    void ForwardSelected();
    void MarkSelected(bool read);
    void CheckNow();
    void LaunchMailProgram();

    // True while a worker talks to a server.
    bool Working() const { return worker_.joinable(); }
    void Abort() { abort_ = 1; }

    QTreeWidget* List() const { return list_; }
    QTabBar* Accounts() const { return accounts_; }
    CEmailReader* Reader() const { return reader_; }
    QString StatisticsText() const;
    QString SwitchesText() const;
    QProgressBar* Progress() const { return progress_; }
    QPlainTextEdit* Status() const { return status_; }

signals:
    void setupRequested();
    void newFilterRequested(const QString& headers);
    // A worker finished and its result was shown.
    void operationFinished();

private:
    std::vector<MessageRef> SelectedRefs() const;
    bool CurrentRecord(MessageRecord& record) const;
    void FillAccounts();
    void FillList();
    void UpdateStatistics(const std::vector<MessageRecord>& records);
    void UpdateSwitches();
    void UpdateButtons();
    int TimeoutMs() const;
    void RunOnWorker(int waitLine, std::function<MailboxOutcome()> work,
                     std::function<void(const MailboxOutcome&)> done);
    void Report(const MailboxOutcome& out, const std::string& mailbox);
    void ShowMessage(const MessageRef& ref);
    void OpenOwnReader(const MessageRef& ref);
    void DeleteRefs(const std::vector<MessageRef>& refs);

    std::string data_;
    std::string private_;
    int selected_ = -1;
    AskChoice askChoice_;
    AskConfirm askConfirm_;
    Tell tell_;

    QTabBar* accounts_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QLabel* statistics_ = nullptr;
    QLabel* switches_ = nullptr;
    QLabel* busy_ = nullptr;
    QPlainTextEdit* status_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* check_ = nullptr;
    std::vector<QPushButton*> messageButtons_;
    CEmailReader* reader_ = nullptr;
    QDialog* wait_ = nullptr;

    std::thread worker_;
    std::atomic<int> abort_{0};
};

} // namespace mornbell::mail
