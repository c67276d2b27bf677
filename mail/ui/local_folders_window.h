#pragma once

#include "mail/filter_editor.h"

#include "common/confirmation.h"
#include "mail/local_folders.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <string>
#include <vector>

class QListWidget;
class QTreeWidget;
class QToolButton;

namespace mornbell::mail {

class CEmailReader;

// The local folders window: the folder list (sent, trash, spam, then the
// user's folders) and the messages of the chosen folder.
class CLocalFoldersWindow : public QDialog {
    Q_OBJECT
public:
    // Shows the warning box and returns 1 (Yes) or 2 (No); `checked` gets
    // the check box. Tests replace it.
    using AskChoice = std::function<int(const WarningChoiceSetup&, bool& checked)>;

    // The reader writes its preview files into `previewFolder`, a private
    // folder of the user.
    CLocalFoldersWindow(std::string dataFolder, std::string previewFolder,
                        QWidget* parent = nullptr);
    void SetAskChoice(AskChoice ask) { ask_ = std::move(ask); }

    // The operations behind the buttons, for the buttons and for tests.
    void SelectFolder(const std::string& folderName);
    std::string CurrentFolder() const;
    void DeleteSelected();
    void MoveSelected(const std::string& targetFolder);
    void AddFolder();
    bool RenameCurrentFolder(const std::string& newShownName);
    void DeleteCurrentFolder();
    void Refresh();
    // Read opens the built-in reader on the stored message; Reply and
    // Forward hand a mailto: link to the desktop.
    void ReadCurrent();
    void ReplyToCurrent();
    void ForwardCurrent();

    CEmailReader* Reader() const { return reader_; }

    QListWidget* Folders() const { return folders_; }
    QTreeWidget* Messages() const { return messages_; }

signals:
    // The header block of the current message, for the filter editor of
    // the mail page.
    void newFilterRequested(const mornbell::mail::FilterSource& source);

private:
    void FillFolders();
    void FillMessages();
    std::vector<std::string> SelectedPaths() const;
    QString CurrentPath() const;
    bool CurrentRecord(MessageRecord& record) const;
    // True when every file went.
    bool DeletePaths(const std::vector<std::string>& paths);
    void ShowMoveMenu();
    void AskRename();

    std::string data_;
    std::string preview_;
    std::vector<LocalMessage> listed_;
    QPointer<CEmailReader> reader_;
    AskChoice ask_;
    QListWidget* folders_ = nullptr;
    QTreeWidget* messages_ = nullptr;
    QToolButton* move_ = nullptr;
};

} // namespace mornbell::mail
