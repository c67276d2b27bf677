#pragma once

#include "mail/mime_extract.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTreeWidget;

namespace mornbell::mail {

// The attachments of the message in the reader, as saved in the preview
// folder: saving copies elsewhere and opening them.
class CAttachmentsWindow : public QDialog {
    Q_OBJECT
public:
    // Asked before a program is opened; true opens it. Tests replace it.
    using AskOpenProgram = std::function<bool(const std::string& name)>;
    using Opener = std::function<void(const std::string& path)>;

    explicit CAttachmentsWindow(AttachmentList attachments, QWidget* parent = nullptr);
    ~CAttachmentsWindow() override;
    void SetAskOpenProgram(AskOpenProgram ask) { ask_ = std::move(ask); }
    void SetOpener(Opener opener) { open_ = std::move(opener); }

    // The buttons' operations; each returns the files written or opened.
    std::vector<std::string> SaveSelected();
    std::vector<std::string> SaveAll();
    std::vector<std::string> OpenSelected();
    void SetTargetFolder(const std::string& folder);

    QTreeWidget* List() const { return list_; }

private:
    std::vector<std::string> Save(const std::vector<int>& rows);
    std::vector<int> SelectedRows() const;
    std::string ShownName(size_t i) const;
    void DoubleClicked();

    AttachmentList attachments_;
    AskOpenProgram ask_;
    Opener open_;
    QTreeWidget* list_ = nullptr;
    QLineEdit* target_ = nullptr;
    QComboBox* action_ = nullptr;
    QCheckBox* pictures_ = nullptr;
    QLabel* result_ = nullptr;
};

} // namespace mornbell::mail
