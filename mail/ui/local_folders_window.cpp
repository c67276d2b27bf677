/*
 * Shows the locally stored messages in a window with the folders on the left and the messages of
 * the current folder on the right. FillFolders and FillMessages read both lists from the data
 * folder, and listed_ keeps the loaded messages behind the rows. Rows and folders carry their path
 * or internal name as item data, so actions never depend on row numbers or shown texts. Reading,
 * replying, forwarding and making a filter use the current row, while deleting and moving use all
 * selected rows. After a change on disk the affected lists are read again.
 */
#include "mail/ui/local_folders_window.h"
#include "mail/ui/quick_send_dialog.h"

#include "common/language_table.h"
#include "common/path_case.h"
#include "common/ui/confirm_dialog.h"
#include "mail/local_folders.h"
#include "mail/mail_reader.h"
#include "mail/ui/mail_reader_window.h"
#include "mail/ui/plain_text.h"
#include "platform/ui/desktop_open.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QListWidget>
#include <QMenu>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace mornbell::mail {
namespace {

// The order must match the header labels in FillMessages; kColumns is the number of columns.
enum Column { kIcon, kAccount, kSender, kSubject, kSize, kAttachments, kDate, kColumns };
// The path and folder roles share one number but sit on items of different lists. The path is
// stored in the kIcon column.
constexpr int kPathRole = Qt::UserRole;
constexpr int kSortRole = Qt::UserRole + 1;
constexpr int kFolderRole = Qt::UserRole;

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Sorts the size by the message length and the date by its time value.
class MessageItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override {
        // An item outside a tree has no sort column and is compared by column 0.
        int c = treeWidget() != nullptr ? treeWidget()->sortColumn() : 0;
        if (c == kSize || c == kDate || c == kAttachments) {
            // Compared as text, "10.00" would come before "9.50"; the stored lengths 10240 and
            // 9728 give the right order. A message whose date is 0 sorts as 1970.
            return data(c, kSortRole).toLongLong() < other.data(c, kSortRole).toLongLong();
        }
        return text(c).localeAwareCompare(other.text(c)) < 0;
    }
};

// Returns the number of the chosen button, where the callers take 1 as consent, and hands back the
// state of the check box. The value passed in through checked is not read.
int AskWithDialog(const WarningChoiceSetup& setup, bool& checked) {
    CWarningChoiceDialog box(setup);
    int result = box.Run();
    checked = box.Checked();
    return result;
}

} // namespace

CLocalFoldersWindow::CLocalFoldersWindow(std::string dataFolder, std::string previewFolder,
                                         QWidget* parent)
    : QDialog(parent), data_(std::move(dataFolder)), preview_(std::move(previewFolder)),
      ask_(AskWithDialog) {
    folders_ = new QListWidget;
    messages_ = new QTreeWidget;
    messages_->setColumnCount(kColumns);
    messages_->setRootIsDecorated(false);
    messages_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    messages_->setSortingEnabled(true);
    messages_->header()->setSortIndicatorShown(true);

    auto button = [this](QStyle::StandardPixmap icon, int tipLine) {
        auto* b = new QToolButton;
        b->setIcon(style()->standardIcon(icon));
        b->setToolTip(Q(Lang(tipLine)));
        return b;
    };
    QToolButton* read = button(QStyle::SP_FileDialogContentsView, 142);
    QToolButton* reply = button(QStyle::SP_ArrowBack, 355);
    QToolButton* forward = button(QStyle::SP_ArrowForward, 1335);
    move_ = button(QStyle::SP_DirOpenIcon, 1373);
    QToolButton* remove = button(QStyle::SP_TrashIcon, 201);
    QToolButton* filter = button(QStyle::SP_FileDialogDetailedView, 349);
    QToolButton* addFolder = button(QStyle::SP_FileDialogNewFolder, 1366);
    QToolButton* renameFolder = button(QStyle::SP_FileLinkIcon, 1368);
    QToolButton* deleteFolder = button(QStyle::SP_DialogDiscardButton, 1367);

    auto* tools = new QHBoxLayout;
    for (QToolButton* b : {read, reply, forward, move_, remove, filter}) {
        tools->addWidget(b);
    }
    tools->addStretch();
    for (QToolButton* b : {addFolder, renameFolder, deleteFolder}) {
        tools->addWidget(b);
    }
    auto* split = new QSplitter;
    split->addWidget(folders_);
    split->addWidget(messages_);
    // The folder list keeps the default factor 0, so extra width goes to the messages.
    split->setStretchFactor(1, 3);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(split);
    resize(800, 450);

    connect(folders_, &QListWidget::currentRowChanged, this, [this] { FillMessages(); });
    connect(messages_, &QTreeWidget::itemDoubleClicked, this, [this] { ReadCurrent(); });
    connect(read, &QToolButton::clicked, this, [this] { ReadCurrent(); });
    connect(reply, &QToolButton::clicked, this, [this] { ReplyToCurrent(); });
    connect(forward, &QToolButton::clicked, this, [this] { ForwardCurrent(); });
    connect(filter, &QToolButton::clicked, this, [this] {
        // Without a current message no signal is sent, so a receiver always gets a filled source.
        MessageRecord r;
        if (CurrentRecord(r)) {
            emit newFilterRequested(SourceOf(r));
        }
    });
    connect(move_, &QToolButton::clicked, this, [this] { ShowMoveMenu(); });
    connect(remove, &QToolButton::clicked, this, [this] { DeleteSelected(); });
    connect(addFolder, &QToolButton::clicked, this, [this] { AddFolder(); });
    connect(renameFolder, &QToolButton::clicked, this, [this] { AskRename(); });
    connect(deleteFolder, &QToolButton::clicked, this, [this] { DeleteCurrentFolder(); });

    // The fill is silent and has no earlier folder to restore. Setting row 0 afterwards emits
    // currentRowChanged, which loads the first messages through the connection made above.
    FillFolders();
    folders_->setCurrentRow(0);
}

void CLocalFoldersWindow::FillFolders() {
    // Taken before clear, which deletes the items the name is read from.
    std::string current = CurrentFolder();
    // Without the blocker, clearing and refilling would reload the messages for passing rows. The
    // price is that the message list is not updated here, so callers follow with FillMessages,
    // SelectFolder or a row change.
    QSignalBlocker block(folders_);
    folders_->clear();
    auto add = [this](const std::string& shown, const std::string& name) {
        auto* item = new QListWidgetItem(Q(shown), folders_);
        item->setData(kFolderRole, Q(name));
    };
    // The three built-in folders come first, so row 0 is the sent folder. Their shown names are
    // translated, while the internal names stay the same in every language.
    add(Lang(1362), kSentFolder);
    add(Lang(1363), kTrashFolder);
    add(Lang(1364), kSpamFolder);
    for (const UserFolder& f : ListUserFolders(data_)) {
        add(f.shownName, f.folderName);
    }
    // If the earlier folder is gone, no row becomes current and CurrentFolder returns an empty
    // name.
    for (int i = 0; i < folders_->count(); ++i) {
        if (folders_->item(i)->data(kFolderRole).toString().toStdString() == current) {
            folders_->setCurrentRow(i);
        }
    }
}

std::string CLocalFoldersWindow::CurrentFolder() const {
    QListWidgetItem* item = folders_->currentItem();
    return item != nullptr ? item->data(kFolderRole).toString().toStdString() : std::string();
}

void CLocalFoldersWindow::SelectFolder(const std::string& folderName) {
    for (int i = 0; i < folders_->count(); ++i) {
        if (folders_->item(i)->data(kFolderRole).toString().toStdString() == folderName) {
            folders_->setCurrentRow(i);
            // setCurrentRow emits nothing when the row is already current, so the messages are
            // loaded explicitly. An unknown name changes nothing.
            FillMessages();
        }
    }
}

void CLocalFoldersWindow::FillMessages() {
    std::string folder = CurrentFolder();
    // In the sent folder the sender column shows the recipient, and its caption changes with it.
    bool sent = folder == kSentFolder;
    messages_->setHeaderLabels({QString(), Q(Lang(327)), Q(Lang(sent ? 990 : 108)), Q(Lang(109)),
                                Q(Lang(117)), Q(Lang(890)), Q(Lang(110))});
    // With sorting on, rows would move while their cells are still being filled. Switching it on
    // again at the end sorts once by the column the user chose.
    messages_->setSortingEnabled(false);
    messages_->clear();
    listed_ = ListFolder(data_, folder);
    for (const LocalMessage& m : listed_) {
        auto* item = new MessageItem(messages_);
        item->setIcon(kIcon, style()->standardIcon(QStyle::SP_FileIcon));
        item->setText(kAccount, ShownText(m.record.m_strAccountName));
        item->setText(kSender, ShownText(sent ? m.recipient : m.sender));
        item->setText(kSubject, ShownText(m.subject));
        size_t length = m.record.m_strMessage.size();
        // Shown in units of 1024 bytes: a length of 1536 appears as "1.50". Sorting uses the exact
        // length stored below.
        item->setText(kSize, QString::asprintf("%.2f", static_cast<double>(length) / 1024.0));
        item->setData(kSize, kSortRole, static_cast<qlonglong>(length));
        item->setText(kAttachments, QString::number(m.attachments));
        item->setData(kAttachments, kSortRole, m.attachments);
        // A date of 0 means that there is no usable time value, so the message's own date text is
        // shown instead.
        QString when = m.date != 0
                           ? QDateTime::fromSecsSinceEpoch(m.date).toString("yyyy-MM-dd hh:mm:ss")
                           : ShownText(m.dateText);
        item->setText(kDate, when);
        item->setData(kDate, kSortRole, static_cast<qlonglong>(m.date));
        item->setData(kIcon, kPathRole, Q(m.path));
    }
    messages_->setSortingEnabled(true);
}

void CLocalFoldersWindow::Refresh() {
    FillFolders();
    // Needed because FillFolders restores the current row without a signal.
    FillMessages();
}

std::vector<std::string> CLocalFoldersWindow::SelectedPaths() const {
    std::vector<std::string> paths;
    for (QTreeWidgetItem* item : messages_->selectedItems()) {
        paths.push_back(item->data(kIcon, kPathRole).toString().toStdString());
    }
    return paths;
}

QString CLocalFoldersWindow::CurrentPath() const {
    // The current row is the one with the keyboard focus and is a single row, even when several
    // are selected.
    QTreeWidgetItem* item = messages_->currentItem();
    return item != nullptr ? item->data(kIcon, kPathRole).toString() : QString();
}

bool CLocalFoldersWindow::CurrentRecord(MessageRecord& record) const {
    std::string path = CurrentPath().toStdString();
    // Searched by path because sorting gives the rows another order than listed_. When nothing
    // matches, record is left untouched.
    for (const LocalMessage& m : listed_) {
        if (!path.empty() && m.path == path) {
            record = StoredMessageRecord(m);
            return true;
        }
    }
    return false;
}

void CLocalFoldersWindow::ReadCurrent() {
    MessageRecord r;
    if (!CurrentRecord(r)) {
        return;
    }
    // One reader is open at a time; an earlier one is closed before the next is made.
    if (reader_ != nullptr) {
        reader_->close();
    }
    reader_ = new CEmailReader(r, preview_, this);
    // Closing destroys the reader; otherwise closed readers would pile up as children of this
    // window.
    reader_->setAttribute(Qt::WA_DeleteOnClose);
    connect(reader_, &CEmailReader::replyRequested, this,
            [this, r] { OpenComposer(ReplyRequest(r, {}), ReplyLink(r), data_, reader_); });
    connect(reader_, &CEmailReader::forwardRequested, this,
            [this, r] { OpenComposer(ForwardRequest(r, {}), ForwardLink(r), data_, reader_); });
    // The stored copy is deleted here, through the folder's own confirmation.
    connect(reader_, &CEmailReader::deleteRequested, this,
            [this, path = CurrentPath().toStdString()] {
                // A refused question or a failed deletion returns false and leaves the reader
                // open. The path was captured when the reader opened, so selecting another row
                // meanwhile does not change what is deleted.
                if (DeletePaths({path}) && reader_ != nullptr) {
                    reader_->close();
                }
            });
    reader_->show();
}

void CLocalFoldersWindow::ReplyToCurrent() {
    MessageRecord r;
    if (CurrentRecord(r)) {
        OpenComposer(ReplyRequest(r, {}), ReplyLink(r), data_, this);
    }
}

void CLocalFoldersWindow::ForwardCurrent() {
    MessageRecord r;
    if (CurrentRecord(r)) {
        OpenComposer(ForwardRequest(r, {}), ForwardLink(r), data_, this);
    }
}

void CLocalFoldersWindow::DeleteSelected() {
    DeletePaths(SelectedPaths());
}

// Returns true only when every file was deleted. An empty list returns false without a question.
bool CLocalFoldersWindow::DeletePaths(const std::vector<std::string>& paths) {
    if (paths.empty()) {
        return false;
    }
    // The question depends on the folder being shown, so it is prepared before anything is
    // deleted.
    WarningChoiceSetup setup = DeleteMessagesChoice(CurrentFolder());
    bool toTrash = false;
    if (ask_(setup, toTrash) != 1) {
        return false;
    }
    if (setup.doNotRemember) {
        toTrash = false; // in the trash itself files are deleted for good
    }
    int failed = DeleteMessages(data_, paths, toTrash);
    // One beep for each file that failed. The list is read again even then, because the others may
    // be gone: with three paths and one failure there is one beep and the result is false.
    for (int i = 0; i < failed; ++i) {
        QApplication::beep();
    }
    FillMessages();
    return failed == 0;
}

void CLocalFoldersWindow::MoveSelected(const std::string& targetFolder) {
    int failed = MoveMessages(data_, SelectedPaths(), targetFolder);
    for (int i = 0; i < failed; ++i) {
        QApplication::beep();
    }
    FillMessages();
}

void CLocalFoldersWindow::ShowMoveMenu() {
    QMenu menu(this);
    for (int i = 0; i < folders_->count(); ++i) {
        // The internal name is captured by value, since the variable ends with each pass while the
        // action runs later, inside exec.
        std::string name = folders_->item(i)->data(kFolderRole).toString().toStdString();
        menu.addAction(folders_->item(i)->text(), this, [this, name] { MoveSelected(name); });
    }
    // The point (0, height) is the button's lower left corner, so the menu opens directly below
    // it.
    menu.exec(move_->mapToGlobal(QPoint(0, move_->height())));
}

void CLocalFoldersWindow::AddFolder() {
    std::string shown = CreateUserFolder(data_, Lang(1369));
    FillFolders();
    // An empty name means that no folder was made; the earlier folder then stays current.
    if (!shown.empty()) {
        SelectFolder(kUserFolderPrefix + shown);
    }
}

bool CLocalFoldersWindow::RenameCurrentFolder(const std::string& newShownName) {
    std::string folder = CurrentFolder();
    // rfind with position 0 tests for the prefix at the start. Built-in folders lack it and cannot
    // be renamed.
    if (folder.rfind(kUserFolderPrefix, 0) != 0 || newShownName.empty()) {
        return false;
    }
    // RenameUserFolder takes the name without the prefix.
    std::string old = folder.substr(std::char_traits<char>::length(kUserFolderPrefix));
    if (!RenameUserFolder(data_, old, newShownName)) {
        QApplication::beep();
        return false;
    }
    FillFolders();
    // The folder is looked up by its cleaned name, which can differ from what was typed. The old
    // name is gone after FillFolders, so without a match no folder would be current.
    SelectFolder(kUserFolderPrefix + SafeFileComponent(newShownName, "folder"));
    return true;
}

void CLocalFoldersWindow::AskRename() {
    QListWidgetItem* item = folders_->currentItem();
    if (item == nullptr || !CurrentFolder().starts_with(kUserFolderPrefix)) {
        return;
    }
    bool ok = false;
    QString name = QInputDialog::getText(this, Q(Lang(1368)), Q(Lang(1368)), QLineEdit::Normal,
                                         item->text(), &ok);
    // Cancelling leaves ok false. An empty name gets through here but is refused by
    // RenameCurrentFolder.
    if (ok) {
        RenameCurrentFolder(name.toStdString());
    }
}

void CLocalFoldersWindow::DeleteCurrentFolder() {
    std::string folder = CurrentFolder();
    // This also covers the case without a current folder, whose empty name has no prefix.
    if (!folder.starts_with(kUserFolderPrefix)) {
        return;
    }
    bool toTrash = true;
    if (ask_(DeleteUserFolderChoice(), toTrash) != 1) {
        return;
    }
    if (!DeleteUserFolder(data_, folder.substr(std::char_traits<char>::length(kUserFolderPrefix)),
                          toTrash)) {
        QApplication::beep();
    }
    FillFolders();
    // The window goes back to the sent folder, whether or not the deletion succeeded.
    folders_->setCurrentRow(0);
    FillMessages();
}

} // namespace mornbell::mail
