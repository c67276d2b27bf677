#pragma once

#include "common/confirmation.h"

#include <QDialog>

#include <functional>
#include <string>

class QListWidget;
class QTreeWidget;
class QToolButton;

namespace mornbell::mail {

// The local folders window: the folder list (sent, trash, spam, then the
// user's folders) and the messages of the chosen folder.
class CLocalFoldersWindow : public QDialog {
    Q_OBJECT
public:
    // Shows the warning box and returns 1 (Yes) or 2 (No); `checked` gets
    // the check box. Tests replace it.
    using AskChoice = std::function<int(const WarningChoiceSetup&, bool& checked)>;

    explicit CLocalFoldersWindow(std::string dataFolder, QWidget* parent = nullptr);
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

    QListWidget* Folders() const { return folders_; }
    QTreeWidget* Messages() const { return messages_; }

signals:
    // The stored message text of the current message, for the reader,
    // replies, forwarding and the filter editor of the mail page.
    void readRequested(const QString& path);
    void replyRequested(const QString& path);
    void forwardRequested(const QString& path);
    void newFilterRequested(const QString& path);

private:
    void FillFolders();
    void FillMessages();
    std::vector<std::string> SelectedPaths() const;
    QString CurrentPath() const;
    void ShowMoveMenu();
    void AskRename();

    std::string data_;
    AskChoice ask_;
    QListWidget* folders_ = nullptr;
    QTreeWidget* messages_ = nullptr;
    QToolButton* move_ = nullptr;
};

} // namespace mornbell::mail
