#pragma once

#include "mail/quick_send.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace mornbell::mail {

// The boxes of the window; tests replace them so that nothing waits for a
// click.
struct QuickSendBoxes {
    std::function<void(QWidget* parent, const QString& text)> error;
    // "Sent; close the window?" true closes.
    std::function<bool(QWidget* parent)> askClose;
    std::function<QString(QWidget* parent)> pickFile;
};
QuickSendBoxes& QuickSendPrompts();

// The built-in composer: From (the accounts), To and Cc with their
// histories, subject, message, attachments, and the two switches that are
// stored as soon as they change. The send runs on a worker thread, so the
// window stays responsive however slow the server is.
class CQuickSendDialog : public QDialog {
    Q_OBJECT
public:
    CQuickSendDialog(std::string dataFolder, const ComposeRequest& request,
                     QWidget* parent = nullptr);
    ~CQuickSendDialog() override;

    // Adds a file unless it is listed already (then it beeps); false when
    // it was not added.
    bool AddAttachment(const std::string& path);
    void RemoveSelectedAttachment();
    void Send();
    bool Sending() const { return sending_; }
    std::vector<std::string> Attachments() const { return attachments_; }

    QComboBox* FromList() const { return from_; }
    QComboBox* ToList() const { return to_; }
    QComboBox* CcList() const { return cc_; }
    QLineEdit* SubjectField() const { return subject_; }
    QPlainTextEdit* BodyField() const { return body_; }
    QListWidget* AttachmentList() const { return attachmentList_; }
    QCheckBox* PromotionBox() const { return promotion_; }
    QCheckBox* KeepCopyBox() const { return keepCopy_; }
    QPushButton* SendButton() const { return send_; }

signals:
    // The send ended: true when the server took the message.
    void sendFinished(bool sent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    struct Outcome;
    void Finish(const Outcome& outcome);
    void SetBusy(bool busy);
    void SaveHistories();

    std::string dataFolder_;
    std::vector<std::string> attachments_;
    QComboBox* from_;
    QComboBox* to_;
    QComboBox* cc_;
    QLineEdit* subject_;
    QPlainTextEdit* body_;
    QListWidget* attachmentList_;
    QToolButton* add_;
    QCheckBox* promotion_;
    QCheckBox* keepCopy_;
    QPushButton* send_;
    QPushButton* cancel_;
    bool sending_ = false;
    bool historiesSaved_ = false;
    // Shared with the worker: it tells the window only while this is set.
    std::shared_ptr<std::atomic<bool>> alive_;
};

// Opens a composer for the request: the built-in window when the user
// chose it over the desktop's mail program, else the mail link.
void OpenComposer(const ComposeRequest& request, const std::string& mailLink,
                  const std::string& dataFolder, QWidget* parent);

} // namespace mornbell::mail
