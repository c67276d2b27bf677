#pragma once

#include "mail/mail_reader.h"
#include "mail/message_record.h"

#include <QDialog>

#include <functional>
#include <string>
#include <thread>

class QComboBox;
class QLabel;
class QPushButton;

namespace mornbell::mail {

class CMailBrowser;
class CAttachmentsWindow;

// The built-in reader: one message in the chosen view, with its
// attachments, reply, forward and delete.
class CEmailReader : public QDialog {
    Q_OBJECT
public:
    // Asked before a link of the message is opened; true opens it.
    using ConfirmLink = std::function<bool(const std::string& url)>;

    CEmailReader(MessageRecord record, std::string previewFolder, QWidget* parent = nullptr);
    ~CEmailReader() override;
    void SetConfirmLink(ConfirmLink confirm) { confirm_ = std::move(confirm); }

    // Prepares the view on a worker thread (the wait cursor shows
    // meanwhile) and shows it when ready; a view asked for while another is
    // prepared follows it.
    void ShowView(int view);
    int View() const { return view_; }
    bool Preparing() const { return preparing_; }
    // A click on a link: opens http, https and mailto links once confirmed.
    bool FollowLink(const QUrl& url);
    CAttachmentsWindow* OpenAttachments();

    const MessageRecord& Record() const { return record_; }
    const ReaderPreview& Preview() const { return preview_; }
    CMailBrowser* Browser() const { return browser_; }
    QComboBox* ViewChoice() const { return viewChoice_; }

signals:
    void previewShown();
    void replyRequested();
    void forwardRequested();
    void deleteRequested();

private:
    void Prepare(int view);
    void Shown(int view, ReaderPreview preview);

    MessageRecord record_;
    std::string folder_;
    ReaderPreview preview_;
    ConfirmLink confirm_;
    int view_ = kViewHtml;
    bool preparing_ = false;
    int pending_ = 0; // a view asked for while another was prepared
    std::thread worker_;
    CMailBrowser* browser_ = nullptr;
    QComboBox* viewChoice_ = nullptr;
    QPushButton* attachments_ = nullptr;
};

} // namespace mornbell::mail
