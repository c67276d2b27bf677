/*
 * Shows the tray menu page in a dialog of its own, one at a time, and calls the page's
 * ConfirmLeave before the dialog closes.
 */
#include "core/ui/setup_page_window.h"

#include "common/language_table.h"
#include "core/ui/tray_menu_page.h"

#include <QCloseEvent>
#include <QDialog>
#include <QPointer>
#include <QVBoxLayout>

namespace mornbell {
namespace {

class CSetupPageWindow : public QDialog {
public:
    CSetupPageWindow(CSetupTrayMenu* page, QWidget* parent) : QDialog(parent), page_(page) {
        setObjectName("CSetupPageWindow");
        setWindowTitle(QString::fromStdString(Lang(905)));
        setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(page);
        resize(560, 380);
    }

protected:
    void done(int result) override {
        page_->ConfirmLeave();
        QDialog::done(result);
    }
    // The base handler is left out: it would call reject() and so done(), and ConfirmLeave would
    // run twice.
    void closeEvent(QCloseEvent* event) override {
        page_->ConfirmLeave();
        event->accept();
    }

private:
    CSetupTrayMenu* page_;
};

// Becomes null when the closed window deletes itself, so the next call builds a new one.
QPointer<QDialog> g_open;

} // namespace

void OpenSetupPageWindow(int page, QWidget* parent) {
    if (page != 4) {
        return;
    }
    if (!g_open) {
        g_open = new CSetupPageWindow(new CSetupTrayMenu, parent);
    }
    g_open->show();
    g_open->raise();
    g_open->activateWindow();
}

} // namespace mornbell
