#pragma once

#include "common/confirmation.h"
#include "mail/filter_editor.h"
#include "mail/mail_account.h"
#include "mail/mailbox_operations.h"
#include "mail/message_lists.h"

#include <QElapsedTimer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class QDialog;
class QGroupBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabBar;
class QTimer;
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
    // Gathers the event; the page shows what the gathered events changed at
    // most every 200 ms, so that a check that appends thousands of messages
    // costs the UI thread one list update per interval, not one per message.
    void HandleMailEvent(int code, int parameter);
    // Shows the gathered events now.
    void FlushMailEvents();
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
    // Stores a copy of each selected message in a local folder, fetching the
    // bodies that were not downloaded first.
    void CopySelected(const std::string& folderName);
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
    void newFilterRequested(const mornbell::mail::FilterSource& source);
    // A worker finished and its result was shown.
    void operationFinished();

private:
    std::vector<MessageRef> SelectedRefs() const;
    bool CurrentRecord(MessageRecord& record) const;
    // The mailbox of the current row, for the account a reply leaves from.
    std::string CurrentMailbox() const;
    void FillAccounts();
    void FillList();
    // Appends the rows of new records when the list only grew at its end,
    // and fills it again when anything else changed.
    void UpdateList();
    void CollectRecords(std::vector<MessageRecord>& records, std::vector<std::string>& names) const;
    void AddRows(const std::vector<MessageRecord>& records, const std::vector<std::string>& names,
                 size_t from);
    void ShowStatusLog();
    void FillCopyMenu(QMenu* menu);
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

    // What the rows show, in row order before sorting: serial, read and
    // ignored flags.
    struct ShownRow {
        uint64_t serial;
        bool read;
        bool ignored;
        bool operator==(const ShownRow&) const = default;
    };
    std::vector<ShownRow> shown_;
    std::string shownStatus_;
    QTimer* refresh_ = nullptr;
    QElapsedTimer lastFlush_;
    bool listPending_ = false;
    bool statusPending_ = false;
    bool buttonsPending_ = false;
    bool progressPending_ = false;
    int progressValue_ = -1;

    std::thread worker_;
    std::atomic<int> abort_{0};
};

} // namespace mornbell::mail
