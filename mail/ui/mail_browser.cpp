#include "mail/ui/mail_browser.h"

#include "mail/mail_reader.h"
#include "mail/ui/plain_text.h"

#include <QHelpEvent>
#include <QImage>
#include <QImageReader>
#include <QTextDocument>
#include <QToolTip>

namespace mornbell::mail {
namespace {

// What a refused or broken picture shows: one transparent pixel. A null
// image would make the layout try the name as a file of its own.
QImage EmptyImage() {
    QImage image(1, 1, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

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
        return QVariant(QString(""));
    }
    std::string path = ResolveResource(name.toString().toStdString(), folder_, attachments_);
    QImage image;
    if (!path.empty()) {
        QImageReader reader(QString::fromStdString(path));
        reader.setDecideFormatFromContent(true);
        image = reader.read();
    }
    if (image.isNull()) {
        ++refused_;
        return EmptyImage();
    }
    return image;
}

bool CMailBrowser::ShowToolTip(QEvent* e, QPoint viewportPos) {
    auto* help = static_cast<QHelpEvent*>(e);
    QString tip = cursorForPosition(viewportPos).charFormat().toolTip();
    if (tip.isEmpty()) {
        QToolTip::hideText();
        e->ignore();
    } else {
        QToolTip::showText(help->globalPos(), PlainToolTip(tip), viewport());
    }
    return true;
}

bool CMailBrowser::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        return ShowToolTip(e, viewport()->mapFromGlobal(help->globalPos()));
    }
    return QTextBrowser::event(e);
}

bool CMailBrowser::viewportEvent(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        return ShowToolTip(e, static_cast<QHelpEvent*>(e)->pos());
    }
    return QTextBrowser::viewportEvent(e);
}

} // namespace mornbell::mail
