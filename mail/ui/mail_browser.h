#pragma once

#include "mail/mime_extract.h"

#include <QTextBrowser>

#include <string>

namespace mornbell::mail {

// The reader's view of a message. It loads nothing from the network and
// runs nothing: only pictures the message carries (its "cid:" parts) and
// files directly inside the private preview folder are loaded, and links
// are not followed by the view itself (the reader asks first).
class CMailBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit CMailBrowser(QWidget* parent = nullptr);

    // What the shown message may load.
    void SetResources(std::string previewFolder, AttachmentList attachments);

    // Always answers: a picture that may load and decodes, else an empty
    // picture, and an empty text for every other kind. The document falls
    // back on reading names as local files itself whenever the answer is
    // null, so null is never given.
    QVariant loadResource(int type, const QUrl& name) override;

    // For tests: how many resources were asked for and how many refused.
    int Requested() const { return requested_; }
    int Refused() const { return refused_; }

protected:
    // The titles of the message's elements show as plain text.
    bool event(QEvent* e) override;
    bool viewportEvent(QEvent* e) override;

private:
    bool ShowToolTip(QEvent* e, QPoint viewportPos);

    std::string folder_;
    AttachmentList attachments_;
    int requested_ = 0;
    int refused_ = 0;
};

} // namespace mornbell::mail
