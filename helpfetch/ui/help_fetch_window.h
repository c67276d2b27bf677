#pragma once

#include "common/ui/qt_ui_bridge.h"
#include "helpfetch/help_download.h"

#include <QDialog>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

class QLabel;
class QPushButton;

namespace mornbell::helpfetch {

// The texts of the window, from the language file or their fallbacks.
struct HelpFetchTexts {
    std::string question;
    std::string ok = "OK";
    std::string cancel = "Cancel";
    std::string done = "Instalation completed.";
};

// The window of the help downloader: the question, OK and Cancel. OK
// downloads on a worker thread that reports through the UI bridge; Cancel
// ends the program, or stops a download under way.
class CHelpFetchWindow : public QDialog {
    Q_OBJECT
public:
    CHelpFetchWindow(HelpSource source, std::string installFolder, HelpFetchTexts texts,
                     QWidget* parent = nullptr);
    ~CHelpFetchWindow() override;

    void StartDownload();
    QLabel* Status() const { return status_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }
    const HelpReport& Report() const { return report_; }
    bool Running() const { return worker_.joinable() && !finished_; }

    // Shows the end of the download; tests put their own box in.
    std::function<void(QWidget*, const std::string& text, int iconKind)> tell;

signals:
    void finished(const HelpReport& report);

protected:
    void reject() override;

private:
    void Finish(const HelpReport& report);

    HelpSource source_;
    std::string installFolder_;
    HelpFetchTexts texts_;
    QLabel* status_;
    QPushButton* ok_;
    QPushButton* cancel_;
    QtUiBridge bridge_;
    std::atomic<bool> cancelRequested_{false};
    std::thread worker_;
    bool finished_ = false;
    HelpReport report_;
};

} // namespace mornbell::helpfetch
