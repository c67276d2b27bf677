#pragma once

#include "mail/smtp_status_sink.h"

#include <QWidget>

class QLabel;

namespace mornbell::mail {

// The one-line progress text of a send that runs on the UI thread (quick
// send); it repaints itself while the send goes on.
class CSmtpStatusWindow : public QWidget, public SmtpStatusSink {
    Q_OBJECT
public:
    explicit CSmtpStatusWindow(QWidget* parent = nullptr);

    void ShowStatus(const std::string& text) override;
    void Pump() override;

    QString Text() const;

private:
    QLabel* label_ = nullptr;
};

} // namespace mornbell::mail
