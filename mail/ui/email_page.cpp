/*
 * Shows the mail accounts' messages as a sortable list with a status log, and runs reading,
 * deleting, marking and copying on them. Mail events may come from any thread; they are queued to
 * the page, collected as pending flags and shown together by a timer. Rows hold only a mailbox and
 * a serial, and each operation looks the record up again by that pair. Work that needs a server
 * goes through RunOnWorker, one job at a time: the job runs on a thread, its result handler on the
 * page's thread. The page must unsubscribe and join that thread before it goes.
 */
#include "mail/ui/email_page.h"
#include "mail/ui/quick_send_dialog.h"

#include "common/app_state.h"
#include "common/language_table.h"
#include "common/own_lines.h"
#include "common/settings_key.h"
#include "common/ui/confirm_dialog.h"
#include "common/ui/list_column_memory.h"
#include "mail/local_folders.h"
#include "mail/mail_account.h"
#include "mail/mail_check.h"
#include "mail/mail_reader.h"
#include "mail/mail_settings.h"
#include "mail/ui/local_folders_window.h"
#include "mail/ui/mail_reader_window.h"
#include "mail/ui/plain_text.h"
#include "platform/open_web_address.h"
#include "platform/ui/desktop_open.h"

#include <QCoreApplication>
#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTabBar>
#include <QTextCursor>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <map>
#include <set>

namespace mornbell::mail {
namespace {

// The order must match the header labels set in the constructor. kState has to stay column 0,
// because the mailbox and serial are stored on column 0 and the state column's sort value is the
// list position.
enum Column { kState, kAccount, kSender, kSubject, kDate, kSize, kColumns };
// The mailbox and the serial are stored on column 0 only. The sort value is stored on the column
// it belongs to, so kState and kSize each have their own under the same role.
constexpr int kMailboxRole = Qt::UserRole;
constexpr int kSerialRole = Qt::UserRole + 1;
constexpr int kSortRole = Qt::UserRole + 2;
constexpr const char* kColumnsName = "_LIST_CTRL_EMAIL";
// The page shows what a check changed at most this often.
constexpr int kRefreshMs = 200;

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The status log ends its lines with CRLF; the widget keeps LF.
QString StatusText(const std::string& s) {
    return Q(s).replace("\r\n", "\n");
}

// Starting value of askChoice_. The state of the check box is handed back whatever the answer was,
// so callers must look at the result first; they take 1 as consent and anything else as a refusal.
int AskChoiceWithDialog(const WarningChoiceSetup& setup, bool& checked) {
    CWarningChoiceDialog box(setup);
    int result = box.Run();
    checked = box.Checked();
    return result;
}

int AskConfirmWithDialog(const ConfirmSetup& setup) {
    CConfirmDialog box(setup);
    return box.Run();
}

void TellWithBox(int iconKind, const std::string& text) {
    QMessageBox::Icon icon = iconKind == kIconError     ? QMessageBox::Critical
                             : iconKind == kIconWarning ? QMessageBox::Warning
                                                        : QMessageBox::Information;
    QMessageBox box(icon, Q(g_productTitle), Q(text), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText); // server replies are not markup
    box.exec();
}

// Sorts the size and the list order by number.
class RowItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // The size is shown as text, where "10.00" would come before "9.00", so it is compared by its
    // byte count. The state column is compared by the position stored in AddRows, which gives back
    // the order of the message lists. The remaining columns compare their shown text by the rules
    // of the user's locale.
    bool operator<(const QTreeWidgetItem& other) const override {
        int c = treeWidget() != nullptr ? treeWidget()->sortColumn() : 0;
        if (c == kSize || c == kState) {
            return data(c, kSortRole).toLongLong() < other.data(c, kSortRole).toLongLong();
        }
        return text(c).localeAwareCompare(other.text(c)) < 0;
    }
};

std::string YesNo(bool on) {
    return Lang(on ? 195 : 196);
}

} // namespace

CEmailPP::CEmailPP(std::string dataFolder, std::string privateFolder, QWidget* parent)
    : QWidget(parent), data_(std::move(dataFolder)), private_(std::move(privateFolder)),
      askChoice_(AskChoiceWithDialog), askConfirm_(AskConfirmWithDialog), tell_(TellWithBox) {
    setObjectName("CEmailPP");
    // The mode given to mkdir counts only when the folder is created, so chmod also closes a
    // folder that was already there. The preview folder is covered by its parent: without access
    // to the parent nobody else can reach it. mkdir makes one level only, which is why the parent
    // comes first.
    mkdir(private_.c_str(), 0700);
    chmod(private_.c_str(), 0700);
    mkdir((private_ + "/preview").c_str(), 0700);
    // The message lists are shared by the whole process, so a data folder that was set earlier is
    // kept.
    if (ProcessMessageLists().DataFolder().empty()) {
        ProcessMessageLists().SetDataFolder(data_);
    }

    accounts_ = new QTabBar;
    accounts_->setExpanding(false);
    // The last tab stands for all accounts and becomes -1; the tabs before it have the account's
    // own number. With three accounts, tabs 0 to 2 are accounts and tab 3 is all of them.
    connect(accounts_, &QTabBar::currentChanged, this, [this](int tab) {
        int count = accounts_->count();
        SelectAccount(tab == count - 1 ? -1 : tab);
    });

    list_ = new QTreeWidget;
    list_->setColumnCount(kColumns);
    list_->setHeaderLabels(
        {"", Q(Lang(327)), Q(Lang(108)), Q(Lang(109)), Q(Lang(110)), Q(Lang(117))});
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setSortingEnabled(true);
    // The state column sorts by position in the list, so this starts the page in the order in
    // which the records were collected.
    list_->sortByColumn(kState, Qt::AscendingOrder);
    // Every column keeps a readable width; the list scrolls sideways when
    // the page is narrower than all of them.
    list_->header()->setStretchLastSection(true);
    list_->header()->setSectionsMovable(true);
    // The default widths apply only when no remembered layout was restored; otherwise they would
    // overwrite what the user had set.
    if (!RestoreListColumns(list_, kColumnsName, true, true)) {
        list_->setColumnWidth(kState, 24);
        list_->setColumnWidth(kAccount, 80);
        list_->setColumnWidth(kSender, 170);
        list_->setColumnWidth(kSubject, 220);
        list_->setColumnWidth(kDate, 200);
        list_->setColumnWidth(kSize, 70);
    }
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { ReadSelected(); });
    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });

    statistics_ = new QLabel;
    auto* statsBox = new QGroupBox(Q(Lang(111)));
    (new QVBoxLayout(statsBox))->addWidget(statistics_);
    switches_ = new QLabel;
    busy_ = new QLabel;
    status_ = new QPlainTextEdit;
    // No block limit: the log holds a few kilobytes, and new lines come
    // first, where a limit would drop them.
    status_->setReadOnly(true);
    progress_ = new QProgressBar;
    progress_->setRange(0, 100);
    progress_->hide();

    // Buttons made with needsMessage also go into messageButtons_, and UpdateButtons turns those
    // off while nothing is selected or a job is running. The others stay usable throughout.
    auto button = [this](int line, auto slot, bool needsMessage) {
        auto* b = new QPushButton(Q(Lang(line)));
        connect(b, &QPushButton::clicked, this, slot);
        if (needsMessage) {
            messageButtons_.push_back(b);
        }
        return b;
    };
    check_ = button(
        1346, [this] { CheckNow(); }, false);
    QPushButton* setup = button(
        86, [this] { emit setupRequested(); }, false);
    QPushButton* launch = button(
        1348, [this] { LaunchMailProgram(); }, false);
    QPushButton* read = button(
        1349, [this] { ReadSelected(); }, true);
    QPushButton* fresh = button(
        1352, [this] { OpenComposer({}, NewMailLink(""), data_, this); }, false);
    QPushButton* reply = button(
        1350, [this] { ReplySelected(); }, true);
    QPushButton* forward = button(
        1351, [this] { ForwardSelected(); }, true);
    QPushButton* remove = button(
        1353, [this] { DeleteSelected(); }, true);
    QPushButton* filter = button(
        1354,
        [this] {
            MessageRecord r;
            if (CurrentRecord(r)) {
                emit newFilterRequested(SourceOf(r));
            }
        },
        true);
    QPushButton* folders = button(
        1355,
        [this] {
            auto* w = new CLocalFoldersWindow(data_, private_ + "/preview", this);
            w->setAttribute(Qt::WA_DeleteOnClose);
            connect(w, &CLocalFoldersWindow::newFilterRequested, this,
                    &CEmailPP::newFilterRequested);
            w->show();
        },
        false);
    // Made by hand because it opens a menu instead of running a slot, so it must also be added to
    // messageButtons_ by hand to be switched with the others.
    auto* copy = new QPushButton(Q(OwnText(kLineCopyToLocalFolder)));
    copy->setObjectName("CopyToFolder");
    auto* copyMenu = new QMenu(copy);
    // The menu is built each time it opens, so user folders that were added or removed since the
    // last time are shown correctly.
    connect(copyMenu, &QMenu::aboutToShow, this, [this, copyMenu] { FillCopyMenu(copyMenu); });
    copy->setMenu(copyMenu);
    messageButtons_.push_back(copy);
    QPushButton* markRead = button(
        1263, [this] { MarkSelected(true); }, true);
    QPushButton* markUnread = button(
        1264, [this] { MarkSelected(false); }, true);

    auto* side = new QVBoxLayout;
    for (QPushButton* b : {check_, read, reply, forward, remove, copy, markRead, markUnread, fresh,
                           filter, folders, launch, setup}) {
        side->addWidget(b);
    }
    side->addStretch();
    side->addWidget(statsBox);
    side->addWidget(switches_);
    side->addWidget(busy_);

    auto* listColumn = new QVBoxLayout;
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->addWidget(accounts_);
    listColumn->addWidget(list_, 1);
    auto* listPane = new QWidget;
    listPane->setLayout(listColumn);
    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(listPane);
    split->addWidget(status_);
    split->setStretchFactor(0, 4);
    split->setStretchFactor(1, 1);

    auto* left = new QVBoxLayout;
    left->addWidget(split, 1);
    left->addWidget(progress_);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(side);

    refresh_ = new QTimer(this);
    // Single shot: the timer is started by an event and runs once, so an idle page does no
    // periodic work.
    refresh_->setSingleShot(true);
    connect(refresh_, &QTimer::timeout, this, [this] { FlushMailEvents(); });

    // Subscribed before the first fill, so a change that comes in during the fill is not missed.
    // Events are queued, so they are handled only after the constructor has returned to the event
    // loop.
    ProcessMessageLists().Subscribe(this);
    ProcessMailAccounts().Subscribe(this);
    FillAccounts();
    Refresh();
    ShowStatusLog();
}

CEmailPP::~CEmailPP() {
    // Gone before the page stops being one: its destroyed handler writes here.
    delete reader_;
    SaveListColumns(list_, kColumnsName, true, true);
    ProcessMessageLists().Unsubscribe(this);
    ProcessMailAccounts().Unsubscribe(this);
    // The worker uses abort_, data_ and other members, so the page has to wait for it here.
    // Setting abort_ first makes the running session give up early instead of holding the
    // destructor until the network timeout. A std::thread that is still joinable when destroyed
    // would end the program.
    abort_ = 1;
    if (worker_.joinable()) {
        worker_.join();
    }
}

void CEmailPP::OnMailEvent(int code, int parameter) {
    // Any thread: the page is touched only on its own.
    QMetaObject::invokeMethod(
        this, [this, code, parameter] { HandleMailEvent(code, parameter); }, Qt::QueuedConnection);
}

void CEmailPP::AccountsChanged() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            FillAccounts();
            Refresh();
        },
        Qt::QueuedConnection);
}

void CEmailPP::HandleMailEvent(int code, int parameter) {
    switch (code) {
    case kMailEventAnnounced:
        listPending_ = true;
        break;
    case kMailEventListChanged:
        // The parameter is the number of the account that changed. A change in an account that is
        // not on view needs no update; the view of all accounts takes each one.
        if (selected_ < 0 || selected_ == parameter) {
            listPending_ = true;
        }
        break;
    case kMailEventStatus:
        statusPending_ = true;
        break;
    case kMailEventCheck:
        buttonsPending_ = true;
        // A check that ended leaves nothing in progress.
        if (g_mailCheckRunning.load() == 0) {
            progressValue_ = -1;
            progressPending_ = true;
        }
        break;
    case kMailEventProgress:
        progressValue_ = parameter;
        progressPending_ = true;
        break;
    default:
        return;
    }
    // Events that come while the timer is running only set their flags and share its flush.
    // Otherwise the wait is what is left of kRefreshMs since the last flush: 50 ms after it the
    // timer gets 150 ms, 500 ms after it 0. Before the first flush the elapsed time counts as
    // kRefreshMs, so that one is not delayed.
    if (!refresh_->isActive()) {
        qint64 since = lastFlush_.isValid() ? lastFlush_.elapsed() : kRefreshMs;
        refresh_->start(static_cast<int>(std::max<qint64>(0, kRefreshMs - since)));
    }
}

void CEmailPP::FlushMailEvents() {
    refresh_->stop();
    lastFlush_.start();
    if (listPending_) {
        listPending_ = false;
        // The bar has one tab more than there are accounts, the one for all of them. A different
        // count means that accounts were added or removed and the tabs are out of date.
        if (accounts_->count() != ProcessMailAccounts().Count() + 1) {
            FillAccounts();
        }
        UpdateList();
        UpdateSwitches();
        // Set here because the rows and the selection may have changed. The buttons are handled
        // last in this method, so the flag still takes effect in the same flush.
        buttonsPending_ = true;
    }
    if (statusPending_) {
        statusPending_ = false;
        ShowStatusLog();
    }
    if (progressPending_) {
        progressPending_ = false;
        // 0 % is where every check starts and ends: the bar shows only
        // while something is done.
        progress_->setVisible(progressValue_ > 0);
        if (progressValue_ > 0) {
            progress_->setValue(std::min(progressValue_, 100));
        }
    }
    if (buttonsPending_) {
        buttonsPending_ = false;
        UpdateButtons();
    }
}

void CEmailPP::ShowStatusLog() {
    std::string now = MailStatusLog();
    if (now == shownStatus_) {
        return;
    }
    // The log grows at its start; only what came before the shown text is
    // new. When the log was cut at its end it is shown again whole.
    if (!shownStatus_.empty() && now.size() > shownStatus_.size() && now.ends_with(shownStatus_)) {
        QTextCursor at(status_->document());
        at.movePosition(QTextCursor::Start);
        at.insertText(StatusText(now.substr(0, now.size() - shownStatus_.size())));
    } else {
        status_->setPlainText(StatusText(now));
    }
    shownStatus_ = std::move(now);
}

void CEmailPP::FillAccounts() {
    // Removing and adding tabs changes the current one, which would call SelectAccount for each
    // step and overwrite selected_ while the bar is only half built.
    QSignalBlocker block(accounts_);
    while (accounts_->count() > 0) {
        accounts_->removeTab(0);
    }
    for (const MailAccount& a : ProcessMailAccounts().Snapshot()) {
        accounts_->addTab(Q(a.m_strShortName.empty() ? a.m_strEmail : a.m_strShortName));
    }
    accounts_->addTab(Q(Lang(1265)));
    // The last index is the tab for all accounts. With two accounts left there are three tabs, so
    // a selected_ of 2 no longer names an account and falls back to all.
    if (selected_ >= accounts_->count() - 1) {
        selected_ = -1;
    }
    accounts_->setCurrentIndex(selected_ < 0 ? accounts_->count() - 1 : selected_);
    // A bar that had no tabs when the layout first asked keeps a height of 0.
    accounts_->setMinimumHeight(accounts_->sizeHint().height());
}

void CEmailPP::SelectAccount(int n) {
    // A number outside the accounts means all of them. After this selected_ is either -1 or was a
    // valid account number at the time of the call.
    selected_ = n < 0 || n >= ProcessMailAccounts().Count() ? -1 : n;
    {
        // The signal is blocked because it would call this method again. When the user clicked a
        // tab the bar is already right; this matters for calls from elsewhere.
        QSignalBlocker block(accounts_);
        accounts_->setCurrentIndex(selected_ < 0 ? accounts_->count() - 1 : selected_);
    }
    Refresh();
}

void CEmailPP::Refresh() {
    if (accounts_->count() != ProcessMailAccounts().Count() + 1) {
        FillAccounts();
    }
    FillList();
    UpdateSwitches();
    UpdateButtons();
}

// Fills two lists that run in parallel: names[i] is the account name for records[i]. Records come
// in account order and, within an account, in the order of its list; UpdateList relies on that
// order to recognise rows that were only appended.
void CEmailPP::CollectRecords(std::vector<MessageRecord>& records,
                              std::vector<std::string>& names) const {
    std::vector<MailAccount> accounts = ProcessMailAccounts().Snapshot();
    for (size_t n = 0; n < accounts.size(); ++n) {
        if (selected_ >= 0 && static_cast<int>(n) != selected_) {
            continue;
        }
        MessageListSnapshot snap = ProcessMessageLists().SnapshotOfAccount(static_cast<int>(n));
        for (MessageRecord& r : snap.records) {
            records.push_back(std::move(r));
            names.push_back(accounts[n].m_strShortName);
        }
    }
}

void CEmailPP::FillList() {
    std::set<uint64_t> chosen;
    // The serials are noted before clear() deletes the rows, so the same messages can be selected
    // again afterwards. Messages that have left the list simply drop out of the selection.
    for (const MessageRef& r : SelectedRefs()) {
        chosen.insert(r.serial);
    }
    std::vector<MessageRecord> records;
    std::vector<std::string> names;
    CollectRecords(records, names);
    // Sorting is off while rows are added and selected again, so the list is sorted once at the
    // end and the indexes in the loop below do not move.
    list_->setSortingEnabled(false);
    list_->clear();
    shown_.clear();
    list_->setColumnHidden(kAccount, selected_ >= 0);
    AddRows(records, names, 0);
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list_->topLevelItem(i);
        if (chosen.count(item->data(0, kSerialRole).toULongLong()) != 0) {
            item->setSelected(true);
        }
    }
    list_->setSortingEnabled(true);
    UpdateStatistics(records);
}

void CEmailPP::UpdateList() {
    std::vector<MessageRecord> records;
    std::vector<std::string> names;
    CollectRecords(records, names);
    // The cheap way works only if the rows on show are an unchanged start of the new records.
    // Shown serials 1, 2 against records 1, 2, 3 add one row; against 2, 3 the first comparison
    // fails and the list is filled anew. A changed read or ignored mark also counts as a
    // difference, since it alters the look of a row.
    bool grew = records.size() >= shown_.size();
    for (size_t i = 0; grew && i < shown_.size(); ++i) {
        const MessageRecord& r = records[i];
        grew = shown_[i] == ShownRow{r.m_nSerial, r.m_bRead, r.m_bIgnored};
    }
    if (!grew) {
        FillList();
        return;
    }
    if (records.size() > shown_.size()) {
        list_->setSortingEnabled(false);
        AddRows(records, names, shown_.size());
        list_->setSortingEnabled(true);
    }
    UpdateStatistics(records);
}

// Appends the records from index "from" on and notes each one in shown_, which must keep the order
// of the records, not the sorted order on screen. Callers switch sorting off first and on again
// afterwards.
void CEmailPP::AddRows(const std::vector<MessageRecord>& records,
                       const std::vector<std::string>& names, size_t from) {
    QFont bold = list_->font();
    bold.setBold(true);
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(records.size() - from));
    for (size_t i = from; i < records.size(); ++i) {
        const MessageRecord& r = records[i];
        auto* item = new RowItem;
        item->setText(kState, r.m_bIgnored ? "!" : r.m_bRead ? "" : "*");
        // The position among all the records, not among the new rows, so that appended messages
        // sort after the ones already there.
        item->setData(kState, kSortRole, static_cast<qlonglong>(i));
        item->setText(kAccount, ShownText(names[i]));
        item->setText(kSender, ShownText(r.m_strSender));
        item->setText(kSubject, ShownText(r.m_strSubject));
        item->setText(kDate, ShownText(r.m_strDate));
        // Kilobytes with two decimals, so 1536 bytes show as 1.50. The exact byte count goes into
        // the sort role next to it.
        item->setText(kSize, QString::number(r.m_nSize / 1024.0, 'f', 2));
        item->setData(kSize, kSortRole, static_cast<qlonglong>(r.m_nSize));
        item->setTextAlignment(kSize, Qt::AlignRight | Qt::AlignVCenter);
        item->setData(0, kMailboxRole, Q(r.m_strMailbox));
        item->setData(0, kSerialRole, static_cast<qulonglong>(r.m_nSerial));
        if (!r.m_bRead) {
            for (int c = 0; c < kColumns; ++c) {
                item->setFont(c, bold);
            }
        }
        if (r.m_bIgnored) {
            for (int c = 0; c < kColumns; ++c) {
                item->setForeground(c, QColor(150, 0, 0));
            }
        }
        items.push_back(item);
        shown_.push_back({r.m_nSerial, r.m_bRead, r.m_bIgnored});
    }
    list_->addTopLevelItems(items);
}

void CEmailPP::UpdateStatistics(const std::vector<MessageRecord>& records) {
    PageStatistics s = ComputeStatistics(records);
    statistics_->setText(Q(Lang(112) + " " + std::to_string(s.total) + "\n" + Lang(113) + " " +
                           std::to_string(s.unread) + "\n" + Lang(118) + " " +
                           std::to_string(s.ignored) + "\n" + Lang(114) + " " +
                           FormatKilobytes(s.kilobytes)));
}

void CEmailPP::UpdateSwitches() {
    MailAccount a;
    // These switches describe one account, so the text is empty in the view of all accounts and
    // when the account has gone since it was selected.
    if (selected_ < 0 || !ProcessMailAccounts().Get(selected_, a)) {
        switches_->clear();
        return;
    }
    MailCheckSettings s = ReadMailCheckSettings();
    switches_->setText(Q(Lang(1260) + " " + YesNo(a.m_bEnabled) + "\n" + Lang(1261) + " " +
                         YesNo(s.responderEnabled && a.m_bAutoResponder) + "\n" + Lang(1262) + " " +
                         YesNo(s.filtersEnabled)));
}

void CEmailPP::UpdateButtons() {
    check_->setText(Q(Lang(selected_ < 0 ? 1346 : 1347)));
    bool any = !list_->selectedItems().isEmpty();
    for (QPushButton* b : messageButtons_) {
        // Turned off during a job as well, because RunOnWorker silently ignores a second job while
        // one is running.
        b->setEnabled(any && !Working());
    }
    bool checking = g_mailCheckRunning.load() != 0;
    busy_->setText(checking || Working() ? QString::fromUtf8("\u231B ") + Q(Lang(23)) : QString());
}

QString CEmailPP::StatisticsText() const {
    return statistics_->text();
}

QString CEmailPP::SwitchesText() const {
    return switches_->text();
}

// Returns keys, not records. A record can leave the lists at any time, so users of these
// references must be ready for Find to fail.
std::vector<MessageRef> CEmailPP::SelectedRefs() const {
    std::vector<MessageRef> refs;
    for (QTreeWidgetItem* item : list_->selectedItems()) {
        refs.push_back({item->data(0, kMailboxRole).toString().toStdString(),
                        item->data(0, kSerialRole).toULongLong()});
    }
    return refs;
}

// Gives the record for operations on a single message. In an extended selection the current row
// can be unselected, for example after a Ctrl+click on it; then the first selected row is used.
// Returns false when nothing is selected or the message is no longer in the lists.
bool CEmailPP::CurrentRecord(MessageRecord& record) const {
    QTreeWidgetItem* item = list_->currentItem();
    if (item == nullptr || !item->isSelected()) {
        std::vector<MessageRef> refs = SelectedRefs();
        return !refs.empty() && ProcessMessageLists().Find(refs.front(), record);
    }
    MessageRef ref{item->data(0, kMailboxRole).toString().toStdString(),
                   item->data(0, kSerialRole).toULongLong()};
    return ProcessMessageLists().Find(ref, record);
}

int CEmailPP::TimeoutMs() const {
    long seconds = RootNumber(kNetworkTimeoutValue);
    // Held between 10 seconds and one hour, then turned into milliseconds: 5 gives 10000, 60 gives
    // 60000 and 7200 gives 3600000. The upper limit also keeps the product within an int.
    return static_cast<int>(seconds >= 10 ? std::min(seconds, 3600L) : 10) * 1000;
}

// Runs work on a thread behind a modal waiting dialog, then done on the page's thread. work must
// not touch widgets; done may. A call while another job is running does nothing, and its done is
// never called.
void CEmailPP::RunOnWorker(int waitLine, std::function<MailboxOutcome()> work,
                           std::function<void(const MailboxOutcome&)> done) {
    if (Working()) {
        return;
    }
    // Must be cleared before the thread starts, or a stop from the previous job would end this one
    // at once.
    abort_ = 0;
    wait_ = new QDialog(this);
    wait_->setWindowTitle(Q(g_productTitle));
    auto* label = new QLabel(Q(Lang(waitLine)));
    auto* stop = new QPushButton(Q(Lang(51)));
    connect(stop, &QPushButton::clicked, wait_, [this, stop] {
        abort_ = 1; // every receive of the session fails from now on
        stop->setText(Q(Lang(525)));
        stop->setEnabled(false);
    });
    auto* box = new QVBoxLayout(wait_);
    box->addWidget(label);
    box->addWidget(stop, 0, Qt::AlignCenter);
    wait_->setModal(true);
    wait_->show();
    worker_ = std::thread([this, work = std::move(work), done = std::move(done)] {
        MailboxOutcome out = work();
        QMetaObject::invokeMethod(
            this,
            [this, out, done] {
                // Joined before done runs, because assigning a new thread to one that is still
                // joinable ends the program. The wait is short: posting this call was the last
                // thing the thread did.
                worker_.join();
                if (wait_ != nullptr) {
                    wait_->close();
                    wait_->deleteLater();
                    wait_ = nullptr;
                }
                done(out);
                UpdateButtons();
                emit operationFinished();
            },
            Qt::QueuedConnection);
    });
    UpdateButtons();
}

// Turns a failed outcome into a message for the user. Ok, NoAccount and Aborted say nothing. The
// mailbox is needed only to name the server in connection errors.
void CEmailPP::Report(const MailboxOutcome& out, const std::string& mailbox) {
    MailAccount a;
    AccountOfMailbox(mailbox, a);
    switch (out.result) {
    case MailboxResult::Ok:
    case MailboxResult::NoAccount:
        break;
    case MailboxResult::Busy:
        tell_(kIconWarning, Lang(1254));
        break;
    case MailboxResult::NotInList:
    case MailboxResult::NotOnServer:
        tell_(kIconWarning, Lang(352));
        break;
    case MailboxResult::Aborted:
        break;
    case MailboxResult::StoreError:
        tell_(kIconError, out.storeError);
        break;
    case MailboxResult::ConnectError:
    case MailboxResult::ReadError:
        // Pressing stop makes the session fail like a network error. The user asked for that, so
        // no error is shown. Otherwise the text is the message, the server name and, on a second
        // line, the server's last reply if there was one.
        if (abort_ == 0) {
            int line = out.result == MailboxResult::ConnectError ? 441 : 442;
            tell_(kIconError, Lang(line) + " " + a.m_strPop3Server +
                                  (out.lastResponse.empty() ? "" : "\n" + out.lastResponse));
        }
        break;
    }
}

void CEmailPP::ReadSelected() {
    MessageRecord r;
    if (Working() || !CurrentRecord(r)) {
        return;
    }
    MessageRef ref{r.m_strMailbox, r.m_nSerial};
    if (!r.m_strBody.empty()) {
        ShowMessage(ref); // downloaded by the check: no connection needed
        return;
    }
    MailAccount a;
    if (AccountOfMailbox(ref.mailbox, a) < 0) {
        return;
    }
    MailCheckSettings s = ReadMailCheckSettings();
    // Asks before connecting when the account is set not to download bodies, or when its active
    // responder is set to leave them out. In the remaining case the body is fetched without a
    // question.
    if (!a.m_bDownloadBodies ||
        (s.responderEnabled && a.m_bAutoResponder && !s.responderDownloadBodies)) {
        ConfirmSetup c;
        c.valueName = kDownloadBodyConfirm;
        c.title = Lang(354);
        c.message = Lang(353);
        c.iconKind = kIconQuestion;
        c.buttonSet = kButtonsYesNo;
        c.enlargeSteps = 5;
        c.checkText = Lang(429);
        if (askConfirm_(c) != 1) {
            return;
        }
    }
    // Spares the user a waiting dialog that could only fail. The mailbox can still become busy
    // after this check; the outcome is then Busy and Report shows the same text.
    if (ProcessMailAccounts().IsMailboxBusy(ref.mailbox)) {
        tell_(kIconWarning, Lang(1254));
        return;
    }
    int timeout = TimeoutMs();
    RunOnWorker(
        358, [this, ref, timeout] { return FetchBody(ref, timeout, &abort_); },
        [this, ref](const MailboxOutcome& out) {
            if (out.result == MailboxResult::Ok) {
                ShowMessage(ref);
            } else {
                Report(out, ref.mailbox);
                Refresh();
            }
        });
}

void CEmailPP::ShowMessage(const MessageRef& ref) {
    MessageRecord r;
    if (!ProcessMessageLists().Find(ref, r)) {
        tell_(kIconWarning, Lang(352));
        return;
    }
    // Opening a message marks it as read in the local lists. The page is refreshed only if SetRead
    // reports success.
    if (!r.m_bRead && ProcessMessageLists().SetRead(ref, true)) {
        Refresh();
    }
    if (RootNumber(kOwnReaderValue) == 0) {
        // A fresh file in the private folder: nobody else can read it or
        // put something in its place.
        std::string path = WriteMessageFile(private_, r.m_strHeaders, r.m_strBody);
        if (!path.empty()) {
            // Nothing on the desktop opens it: the built-in reader does.
            QPointer<CEmailPP> self(this);
            // The answer may arrive after the page is gone and perhaps on another thread. So it is
            // posted to the application object, which outlives the page, and the guarded pointer
            // is tested only there, on the application's thread.
            bool handed = platform::OpenWebAddress(path, [self, ref](bool opened) {
                if (opened) {
                    return;
                }
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [self, ref] {
                        if (self) {
                            self->OpenOwnReader(ref);
                        }
                    },
                    Qt::QueuedConnection);
            });
            // From here on only the callback above opens the built-in reader, and only if the
            // desktop program failed. If no file was written or it was not handed over, the reader
            // opens right away.
            if (handed) {
                return;
            }
        }
    }
    OpenOwnReader(ref);
}

void CEmailPP::OpenOwnReader(const MessageRef& ref) {
    MessageRecord r;
    // Looked up again because this can run some time after ShowMessage, when the desktop's answer
    // comes back, and the message may have been deleted by then.
    if (!ProcessMessageLists().Find(ref, r)) {
        tell_(kIconWarning, Lang(352));
        return;
    }
    if (reader_ != nullptr) {
        reader_->close();
    }
    reader_ = new CEmailReader(r, private_ + "/preview", this);
    reader_->setAttribute(Qt::WA_DeleteOnClose);
    // A closed reader is destroyed later, often after the next one is already in reader_. The
    // comparison keeps the old window's end from clearing the pointer to the new one.
    connect(reader_, &QObject::destroyed, this, [this, ptr = reader_] {
        if (reader_ == ptr) {
            reader_ = nullptr;
        }
    });
    // The handlers keep their own copy of the record, so reply and forward still work after the
    // message has left the lists. Deleting needs only the reference.
    connect(reader_, &CEmailReader::replyRequested, this, [this, r, ref] {
        OpenComposer(ReplyRequest(r, ref.mailbox), ReplyLink(r), data_, reader_);
    });
    connect(reader_, &CEmailReader::forwardRequested, this, [this, r, ref] {
        OpenComposer(ForwardRequest(r, ref.mailbox), ForwardLink(r), data_, reader_);
    });
    connect(reader_, &CEmailReader::deleteRequested, this, [this, ref] { DeleteRefs({ref}); });
    reader_->show();
}

void CEmailPP::DeleteSelected() {
    DeleteRefs(SelectedRefs());
}

void CEmailPP::DeleteRefs(const std::vector<MessageRef>& refs) {
    if (refs.empty() || Working()) {
        return;
    }
    WarningChoiceSetup w;
    w.message = "\n" + Lang(351);
    w.checkText = Lang(1371);
    w.valueName = kKeepDeletedCopyConfirm;
    bool keep = false;
    if (askChoice_(w, keep) != 1) {
        return;
    }
    // Grouped so that each mailbox gets one DeleteOnServer call with all its messages, instead of
    // one call for each message.
    std::map<std::string, std::vector<MessageRef>> byMailbox;
    for (const MessageRef& r : refs) {
        byMailbox[r.mailbox].push_back(r);
    }
    // All mailboxes are checked before anything starts, so a busy one stops the whole request and
    // not just a part of it.
    for (const auto& [mailbox, group] : byMailbox) {
        if (ProcessMailAccounts().IsMailboxBusy(mailbox)) {
            tell_(kIconWarning, Lang(1254));
            return;
        }
    }
    int timeout = TimeoutMs();
    // Shared between the job, which writes it, and the result handler, which reads it. No lock is
    // needed because the handler runs after the thread was joined.
    auto failedBox = std::make_shared<std::string>();
    RunOnWorker(
        357,
        [this, byMailbox, keep, timeout, failedBox] {
            MailboxOutcome total;
            for (const auto& [mailbox, group] : byMailbox) {
                MailboxOutcome out = DeleteOnServer(group, keep, timeout, &abort_);
                total.done += out.done;
                // A failure does not stop the other mailboxes; only the first one is kept for the
                // report. If the first mailbox fails and the second deletes three messages, the
                // outcome holds the first one's error and the second one's three.
                if (out.result != MailboxResult::Ok && total.result == MailboxResult::Ok) {
                    total.result = out.result;
                    total.lastResponse = out.lastResponse;
                    *failedBox = mailbox;
                }
            }
            return total;
        },
        [this, failedBox](const MailboxOutcome& out) {
            Refresh();
            if (out.result != MailboxResult::Ok) {
                Report(out, *failedBox);
            } else if (reader_ != nullptr) {
                reader_->close();
            }
        });
}

void CEmailPP::ReplySelected() {
    MessageRecord r;
    if (CurrentRecord(r)) {
        OpenComposer(ReplyRequest(r, CurrentMailbox()), ReplyLink(r), data_, this);
    }
}

void CEmailPP::ForwardSelected() {
    MessageRecord r;
    if (CurrentRecord(r)) {
        OpenComposer(ForwardRequest(r, CurrentMailbox()), ForwardLink(r), data_, this);
    }
}

std::string CEmailPP::CurrentMailbox() const {
    QTreeWidgetItem* item = list_->currentItem();
    return item == nullptr ? std::string() : item->data(0, kMailboxRole).toString().toStdString();
}

void CEmailPP::MarkSelected(bool read) {
    std::map<std::string, std::vector<MessageRef>> byMailbox;
    for (const MessageRef& ref : SelectedRefs()) {
        // The local marks are set and shown at once, without waiting for a server. They stay as
        // they are even if marking on the server fails later.
        ProcessMessageLists().SetRead(ref, read);
        byMailbox[ref.mailbox].push_back(ref);
    }
    Refresh();
    // An IMAP server keeps the mark too, for the user's other programs.
    std::erase_if(byMailbox, [](const auto& entry) { return !KeepsSeenFlags(entry.first); });
    if (byMailbox.empty()) {
        return;
    }
    int timeout = TimeoutMs();
    auto failedBox = std::make_shared<std::string>();
    RunOnWorker(
        kLineImapMarking,
        [this, byMailbox, read, timeout, failedBox] {
            // Unlike deleting, the first failure ends the job and the mailboxes after it are not
            // tried.
            for (const auto& [mailbox, refs] : byMailbox) {
                MailboxOutcome out = MarkSeenOnServer(refs, read, timeout, &abort_);
                if (out.result != MailboxResult::Ok) {
                    *failedBox = mailbox;
                    return out;
                }
            }
            return MailboxOutcome{};
        },
        [this, failedBox](const MailboxOutcome& out) {
            if (out.result != MailboxResult::Ok) {
                Report(out, *failedBox);
            }
        });
}

void CEmailPP::FillCopyMenu(QMenu* menu) {
    menu->clear();
    std::vector<std::pair<std::string, std::string>> folders = {
        {Lang(1362), kSentFolder}, {Lang(1363), kTrashFolder}, {Lang(1364), kSpamFolder}};
    for (const UserFolder& f : ListUserFolders(data_)) {
        folders.emplace_back(f.shownName, f.folderName);
    }
    for (const auto& [shown, name] : folders) {
        menu->addAction(Q(shown), this, [this, name] { CopySelected(name); });
    }
}

// Copies the selected messages into a local folder, first fetching the bodies that were not
// downloaded yet. One line per message is collected and shown in a single box at the end.
void CEmailPP::CopySelected(const std::string& folderName) {
    std::vector<MessageRef> refs = SelectedRefs();
    if (refs.empty() || Working()) {
        return;
    }
    std::vector<MessageRef> missing;
    for (const MessageRef& ref : refs) {
        MessageRecord r;
        if (ProcessMessageLists().Find(ref, r) && r.m_strBody.empty()) {
            // Only messages whose body is missing need the server, so a busy mailbox does not
            // prevent copying messages that are already complete.
            if (ProcessMailAccounts().IsMailboxBusy(ref.mailbox)) {
                tell_(kIconWarning, Lang(1254));
                return;
            }
            missing.push_back(ref);
        }
    }
    int timeout = TimeoutMs();
    auto lines = std::make_shared<std::string>();
    auto failed = std::make_shared<bool>(false);
    // The texts are read here, on the page's thread, and handed to the job as copies.
    const std::string copied = Lang(1377);
    const std::string notCopied = Lang(1376);
    RunOnWorker(
        386,
        [this, refs, missing, folderName, timeout, lines, failed, copied, notCopied] {
            MailboxOutcome first;
            std::map<uint64_t, std::string> problems;
            for (const MessageRef& ref : missing) {
                // Stopping ends only the fetching. Messages that have their body are still copied
                // below, and those left without one are listed as not copied: with three selected
                // and one complete, a stop before the first fetch gives one copied line and two
                // others.
                if (abort_ != 0) {
                    break;
                }
                MailboxOutcome out = FetchBody(ref, timeout, &abort_);
                if (out.result != MailboxResult::Ok) {
                    problems[ref.serial] = out.lastResponse;
                    if (first.result == MailboxResult::Ok) {
                        first = out;
                    }
                }
            }
            for (const MessageRef& ref : refs) {
                MessageRecord r;
                // Looked up again after the fetching, because the records may have gained a body
                // or left the lists in the meantime. A message that is gone is reported without a
                // subject.
                bool found = ProcessMessageLists().Find(ref, r);
                std::string subject = found ? r.m_strSubject : std::string();
                if (!found || r.m_strBody.empty()) {
                    auto p = problems.find(ref.serial);
                    *lines +=
                        notCopied + " " + subject +
                        (p != problems.end() && !p->second.empty() ? " (" + p->second + ")" : "") +
                        "\n";
                    *failed = true;
                    continue;
                }
                MailAccount a;
                AccountOfMailbox(ref.mailbox, a);
                ServerMessageCopy copy{r.m_strHeaders, r.m_strBody, r.m_bIgnored, a.m_strEmail,
                                       a.m_strShortName};
                // Copied one at a time so that each message has its own result and its own line in
                // the report; one failure does not hold up the rest.
                StoreResult stored = CopyToFolder(data_, {copy}, folderName).front();
                if (stored.path.empty()) {
                    *lines += notCopied + " " + subject + " (" + stored.error + ")\n";
                    *failed = true;
                } else {
                    *lines += copied + " " + subject + "\n";
                }
            }
            return first;
        },
        [this, lines, failed](const MailboxOutcome&) {
            Refresh();
            if (!lines->empty()) {
                // Removes the line break after the last entry. The box is a warning as soon as one
                // message could not be copied.
                lines->pop_back();
                tell_(*failed ? kIconWarning : kIconInformation, *lines);
            }
        });
}

// Follows the selected tab, like the label that UpdateButtons gives this button. The check is only
// requested here; its progress comes back through OnMailEvent.
void CEmailPP::CheckNow() {
    if (selected_ < 0) {
        RequestCheckAll();
    } else {
        RequestCheck(selected_);
    }
}

void CEmailPP::LaunchMailProgram() {
    MailCheckSettings s = ReadMailCheckSettings();
    const std::string& path = s.readerPath;
    const std::string& parameters = s.readerParam;
    if (path.empty()) {
        QMessageBox::warning(this, Q(Lang(46)), Q(Lang(561)));
        return;
    }
    platform::StartOrExplain(path, parameters, this);
}

} // namespace mornbell::mail
