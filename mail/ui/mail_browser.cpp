#include "mail/ui/mail_browser.h"

#include "mail/mail_reader.h"

#include <QFile>
#include <QTextDocument>

namespace mornbell::mail {

CMailBrowser::CMailBrowser(QWidget* parent) : QTextBrowser(parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
}

void CMailBrowser::SetResources(std::string previewFolder, AttachmentList attachments) {
    folder_ = std::move(previewFolder);
    attachments_ = std::move(attachments);
}

QVariant CMailBrowser::loadResource(int type, const QUrl& name) {
    ++requested_;
    // Pictures only: style sheets and frames of a message could be used to
    // change what the reader shows about the message itself.
    if (type != QTextDocument::ImageResource) {
        ++refused_;
        return {};
    }
    std::string path = ResolveResource(name.toString().toStdString(), folder_, attachments_);
    if (path.empty()) {
        ++refused_;
        return {};
    }
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        ++refused_;
        return {};
    }
    return file.readAll();
}

} // namespace mornbell::mail
