#include "mail/ui/smtp_status_window.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace mornbell::mail {

CSmtpStatusWindow::CSmtpStatusWindow(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    layout->addWidget(label_);
}

void CSmtpStatusWindow::ShowStatus(const std::string& text) {
    label_->setText(QString::fromStdString(text));
}

void CSmtpStatusWindow::Pump() {
    // Paints only: a click now must not start a second send or close the
    // window under the running one.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

QString CSmtpStatusWindow::Text() const {
    return label_->text();
}

} // namespace mornbell::mail
