/*
 * Shows the attachments of a message in a list and lets the user save copies to a folder or open
 * the files already saved. Each list item carries the index of its attachment, and saving and
 * opening both work on these indexes. Folder, double-click action, picture setting and column
 * widths are read from the settings when the window is built; the first three are written as they
 * change, the widths on destruction. The question about programs and the opening itself go through
 * two function members.
 */
#include "mail/ui/attachments_window.h"

#include "common/confirmation.h"
#include "common/language_table.h"
#include "common/settings_key.h"
#include "common/ui/confirm_dialog.h"
#include "common/ui/lang_text.h"
#include "mail/mail_reader.h"
#include "mail/mail_settings.h"
#include "mail/shown_text.h"
#include "mail/ui/plain_text.h"
#include "platform/open_address.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <filesystem>
#include <thread>

namespace mornbell::mail {
namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

std::string RootText(const char* name) {
    CSettingsKey root;
    root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot);
    return root.Text(name);
}

void WriteRoot(const char* name, const std::string& value) {
    CSettingsKey root;
    // The value is written only if the key was opened or created, which the result 1 tells.
    // Otherwise the choice works in this window but is not remembered.
    if (root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot) == 1) {
        root.WriteString(name, value);
    }
}

// Always shown: the check box that would silence it is greyed out, since a
// program from a stranger deserves the question every time.
bool AskWithDialog(const std::string& name) {
    ConfirmSetup s;
    s.message = Lang(900) + "\n\n" + VisibleText(name);
    s.title = Lang(46);
    s.iconKind = kIconWarning;
    s.buttonSet = kButtonsYesNo;
    CConfirmDialog box(s);
    // Only the result 1 counts as consent; any other way out of the dialog makes OpenSelected skip
    // the file.
    return box.Run() == 1;
}

// Opening runs on a thread of its own so that the window does not wait for it. The lambda holds
// its own copy of the path, because the detached thread may outlive the window. The outcome is not
// reported back.
void OpenOnThread(const std::string& path) {
    std::thread([path] { platform::OpenWithDesktop(path); }).detach();
}

// Columns and their stored widths.

} // namespace

CAttachmentsWindow::CAttachmentsWindow(AttachmentList attachments, QWidget* parent)
    : QDialog(parent), attachments_(std::move(attachments)), ask_(AskWithDialog),
      open_(OpenOnThread) {
    setWindowTitle(Q(Lang(890)));
    list_ = new QTreeWidget;
    list_->setColumnCount(3);
    list_->setHeaderLabels({Q(Lang(890)), Q(Lang(117)), OwnQ(kLineAttachmentType)});
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (size_t i = 0; i < attachments_.Count(); ++i) {
        auto* item = new QTreeWidgetItem(list_);
        // A name from mail is text, never markup, and cannot hide its real
        // extension behind reordering characters.
        QString shown = ShownText(ShownName(i));
        item->setText(0, shown);
        item->setToolTip(0, PlainToolTip(shown));
        // Dividing by 1024.0 instead of 1024 keeps the fraction: a size of 1536 is shown as 1.50.
        item->setText(1, QString::number(attachments_.sizes[i] / 1024.0, 'f', 2));
        item->setText(2, ShownText(attachments_.types[i]));
        // The index is stored in the item, so later code does not depend on the position of the
        // row.
        item->setData(0, Qt::UserRole, static_cast<int>(i));
    }
    int column = 0;
    // Widths are stored as "260|80|120|", which splits into four parts; the empty fourth is
    // ignored because column is then 3. An empty setting gives a single empty part and so sets the
    // first column to 260. Zero or text that is no number leaves the width as it is.
    for (const QString& w : Q(RootText(kAttachmentWidthsValue)).split('|')) {
        if (column < 3 && w.toInt() > 0) {
            list_->setColumnWidth(column, w.toInt());
        } else if (column == 0 && w.isEmpty()) {
            list_->setColumnWidth(0, 260);
        }
        ++column;
    }

    target_ = new QLineEdit(Q(RootText(kAttachmentFolderValue)));
    if (target_->text().isEmpty()) {
        target_->setText(QDir::homePath());
    }
    auto* browse = new QToolButton;
    browse->setText("...");
    connect(browse, &QToolButton::clicked, this, [this] {
        QString folder = QFileDialog::getExistingDirectory(this, QString(), target_->text());
        if (!folder.isEmpty()) {
            // Goes through SetTargetFolder because setting the text by code does not send
            // editingFinished, and the folder would not be stored.
            SetTargetFolder(folder.toStdString());
        }
    });
    connect(target_, &QLineEdit::editingFinished, this,
            [this] { WriteRoot(kAttachmentFolderValue, target_->text().toStdString()); });

    action_ = new QComboBox;
    action_->addItems({OwnQ(kLineDoubleClickSave), OwnQ(kLineDoubleClickOpen)});
    // The order of the items is the stored meaning: 0 saves, 1 opens, and anything but 1 counts as
    // 0. The index is set before the connection, so restoring it does not write it back.
    action_->setCurrentIndex(Q(RootText(kAttachmentActionValue)).toInt() == 1 ? 1 : 0);
    connect(action_, &QComboBox::currentIndexChanged, this,
            [](int i) { WriteRoot(kAttachmentActionValue, std::to_string(i)); });
    pictures_ = new QCheckBox(OwnQ(kLineShowPictures));
    pictures_->setChecked(Q(RootText(kShowPicturesValue)).toInt() != 0);
    connect(pictures_, &QCheckBox::toggled, this,
            [](bool on) { WriteRoot(kShowPicturesValue, on ? "1" : "0"); });

    auto* saveSelected = new QPushButton(OwnQ(kLineSaveSelected));
    auto* saveAll = new QPushButton(OwnQ(kLineSaveAll));
    auto* openSelected = new QPushButton(OwnQ(kLineOpenSelected));
    auto* close = new QPushButton(Q(Lang(52)));
    connect(saveSelected, &QPushButton::clicked, this, [this] { SaveSelected(); });
    connect(saveAll, &QPushButton::clicked, this, [this] { SaveAll(); });
    connect(openSelected, &QPushButton::clicked, this, [this] { OpenSelected(); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { DoubleClicked(); });
    result_ = new QLabel;
    result_->setTextFormat(Qt::PlainText); // the saved names come from mail
    result_->setWordWrap(true);

    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(target_, 1);
    folderRow->addWidget(browse);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(saveSelected);
    buttons->addWidget(saveAll);
    buttons->addWidget(openSelected);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_, 1);
    layout->addLayout(folderRow);
    layout->addWidget(action_);
    layout->addWidget(pictures_);
    layout->addWidget(result_);
    layout->addLayout(buttons);
    resize(560, 360);
}

// The widths can still be read here, since the child widgets are destroyed only later, by the base
// class. Each number is followed by "|", the form the constructor splits.
CAttachmentsWindow::~CAttachmentsWindow() {
    std::string widths;
    for (int c = 0; c < 3; ++c) {
        widths += std::to_string(list_->columnWidth(c)) + "|";
    }
    WriteRoot(kAttachmentWidthsValue, widths);
}

// An attachment without a name is shown under the file name of its saved copy: "/tmp/m/part2.pdf"
// gives "part2.pdf".
std::string CAttachmentsWindow::ShownName(size_t i) const {
    if (!attachments_.names[i].empty()) {
        return attachments_.names[i];
    }
    return std::filesystem::path(attachments_.savedPaths[i]).filename().string();
}

void CAttachmentsWindow::SetTargetFolder(const std::string& folder) {
    target_->setText(Q(folder));
    WriteRoot(kAttachmentFolderValue, folder);
}

// Returns attachment indexes and not row positions, in the order of the list and not in the order
// of selection.
std::vector<int> CAttachmentsWindow::SelectedRows() const {
    std::vector<int> rows;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        if (list_->topLevelItem(i)->isSelected()) {
            rows.push_back(list_->topLevelItem(i)->data(0, Qt::UserRole).toInt());
        }
    }
    return rows;
}

// One failed copy does not stop the rest. The target is read from the field as it stands, even if
// that text has not been stored yet. The result label is replaced by the written paths, followed
// by one line with the number of failures, if there were any.
std::vector<std::string> CAttachmentsWindow::Save(const std::vector<int>& rows) {
    std::vector<std::string> written;
    std::string folder = target_->text().toStdString();
    int failed = 0;
    for (int row : rows) {
        // The name from the message becomes one component of the target
        // folder: "../x" or "/etc/x" land inside it like any other name.
        std::string path = SaveAttachmentCopy(attachments_.savedPaths[row], ShownName(row), folder);
        if (path.empty()) {
            ++failed;
        } else {
            written.push_back(path);
        }
    }
    QStringList lines;
    for (const std::string& p : written) {
        lines << ShownText(p);
    }
    if (failed > 0) {
        lines << OwnQ(kLineFilesNotSaved,
                      {std::to_string(failed), ShownText(folder).toStdString()});
    }
    result_->setText(lines.join('\n'));
    return written;
}

std::vector<std::string> CAttachmentsWindow::SaveSelected() {
    return Save(SelectedRows());
}

std::vector<std::string> CAttachmentsWindow::SaveAll() {
    std::vector<int> rows;
    for (size_t i = 0; i < attachments_.Count(); ++i) {
        rows.push_back(static_cast<int>(i));
    }
    return Save(rows);
}

// Opens the copies already on disk, not files in the target folder. The returned list holds the
// paths handed to open_, which says nothing about whether the desktop managed to open them.
std::vector<std::string> CAttachmentsWindow::OpenSelected() {
    std::vector<std::string> opened;
    for (int row : SelectedRows()) {
        const std::string& path = attachments_.savedPaths[row];
        if (path.empty()) {
            continue;
        }
        // The question is asked only if the check on name and path takes the file for a program. A
        // refusal skips this file alone; the loop goes on with the next.
        if (IsExecutableAttachment(ShownName(row), path) && !ask_(ShownName(row))) {
            continue;
        }
        open_(path);
        opened.push_back(path);
    }
    return opened;
}

// Acts on the whole selection and not only on the item under the mouse. Index 1 is the open
// action, as in the order of addItems.
void CAttachmentsWindow::DoubleClicked() {
    if (action_->currentIndex() == 1) {
        OpenSelected();
    } else {
        SaveSelected();
    }
}

} // namespace mornbell::mail
