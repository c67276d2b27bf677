#pragma once

#include "setup_pages/ui/setup_page.h"

#include <QString>

#include <functional>
#include <string>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QSpinBox;

namespace mornbell::mail {

// The message box of the auto-responder's and forwarding's pages (icon kind
// of common/confirmation.h); tests replace it so that no box waits.
using PageMessageBox =
    std::function<void(QWidget* parent, int iconKind, const QString& title, const QString& text)>;
PageMessageBox& AutomaticMailPageBox();

// The auto-responder: its switch, the accounts it answers for (those checked
// in the background with an SMTP server) and the reply text, kept in
// HTML_files/auto_responder.txt.
class CAutoResponderPage : public setup_pages::SetupPage {
    Q_OBJECT
public:
    CAutoResponderPage(QWidget* parent, std::string dataFolder);
    bool Store() override;

private:
    std::string dataFolder_;
    QCheckBox* enabled_;
    QListWidget* accounts_;
    QPlainTextEdit* text_;
};

// The auto-responder's options: the boxes it shows, the ignore list, how
// often one sender is answered and what it changes in the mail check.
class CAutoResponderOptionsPage : public setup_pages::SetupPage {
    Q_OBJECT
public:
    explicit CAutoResponderOptionsPage(QWidget* parent);
    bool Store() override;

private:
    QCheckBox* noAsk_;
    QCheckBox* noSuccess_;
    QCheckBox* showErrors_;
    QLineEdit* ignore_;
    QSpinBox* days_;
    QCheckBox* decrease_;
    QCheckBox* noBodies_;
};

} // namespace mornbell::mail
