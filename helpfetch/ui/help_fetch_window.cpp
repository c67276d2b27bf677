/*
 * Runs the help download on a worker thread and shows its progress and result in a small dialog.
 * OK starts the thread; progress texts and the final report are posted through the bridge, so the
 * labels and buttons are not touched by the worker. The cancel flag is the one value both threads
 * change or poll during the transfer.
 */
#include "helpfetch/ui/help_fetch_window.h"

#include "platform/ui/message_box.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace mornbell::helpfetch {

CHelpFetchWindow::CHelpFetchWindow(HelpSource source, std::string installFolder,
                                   HelpFetchTexts texts, QWidget* parent)
    : QDialog(parent), source_(std::move(source)), installFolder_(std::move(installFolder)),
      texts_(std::move(texts)), bridge_(this) {
    setObjectName("CHelpFetchWindow");
    setWindowTitle("Mornbell -> manualfetch");
    auto* layout = new QVBoxLayout(this);
    status_ = new QLabel(QString::fromStdString(texts_.question));
    status_->setObjectName("Status");
    status_->setWordWrap(true);
    status_->setMinimumWidth(380);
    status_->setMinimumHeight(60);
    layout->addWidget(status_);
    auto* row = new QHBoxLayout;
    row->addStretch();
    ok_ = new QPushButton(QString::fromStdString(texts_.ok));
    cancel_ = new QPushButton(QString::fromStdString(texts_.cancel));
    ok_->setDefault(true);
    row->addWidget(ok_);
    row->addWidget(cancel_);
    layout->addLayout(row);
    connect(ok_, &QPushButton::clicked, this, &CHelpFetchWindow::StartDownload);
    connect(cancel_, &QPushButton::clicked, this, &CHelpFetchWindow::reject);
    // A replaceable function, so the end of a download can be shown without a real message box.
    tell = [](QWidget* parent, const std::string& text, int iconKind) {
        platform::ShowMessageBox(text, "Mornbell", iconKind, parent);
    };
}

CHelpFetchWindow::~CHelpFetchWindow() {
    // The flag comes first so that the transfer ends early. The join must come before the members
    // go: the worker uses the source, the folder and the bridge, and destroying a joinable
    // std::thread ends the program.
    cancelRequested_ = true;
    bridge_.BeginShutdown();
    if (worker_.joinable()) {
        worker_.join();
    }
}

void CHelpFetchWindow::StartDownload() {
    // A thread stays joinable after its function has returned, so a window starts at most one
    // download.
    if (worker_.joinable()) {
        return;
    }
    ok_->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Turns null when the window is destroyed, so a callback that runs later does nothing.
    QPointer<CHelpFetchWindow> self(this);
    worker_ = std::thread([this, self] {
        auto progress = [this, self](const std::string& text) {
            bridge_.post([self, text] {
                if (self) {
                    self->status_->setText(QString::fromStdString(text));
                }
            });
        };
        HelpReport report = FetchHelp(source_, installFolder_, progress, &cancelRequested_);
        bridge_.post([self, report] {
            if (self) {
                self->Finish(report);
            }
        });
    });
}

void CHelpFetchWindow::Finish(const HelpReport& report) {
    // Set before anything is shown, as the thread is still joinable and reject would otherwise
    // take the download for a running one.
    finished_ = true;
    report_ = report;
    // Pairs with the override set in StartDownload; without it the wait cursor would stay.
    QApplication::restoreOverrideCursor();
    status_->clear();
    emit finished(report);
    if (report.status != "cancelled") {
        if (report.installed) {
            tell(this, texts_.done, 64);
        } else {
            tell(this, report.message, 16);
        }
    }
    accept();
}

void CHelpFetchWindow::reject() {
    // During a download the window stays open: this only asks the worker to stop, and Finish
    // closes the window when the report arrives.
    if (worker_.joinable() && !finished_) {
        // The worker sees the flag at its next callback and reports back.
        cancelRequested_ = true;
        cancel_->setEnabled(false);
        return;
    }
    QDialog::reject();
}

} // namespace mornbell::helpfetch
