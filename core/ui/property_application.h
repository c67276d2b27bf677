#pragma once

#include "common/bounded_thread.h"

#include <QWidget>

#include <memory>
#include <vector>

class QTabWidget;

namespace mornbell {

// The main window: a tabbed sheet holding the built-in pages and one page per
// plug-in. It owns the long-lived worker threads and ends them, within their
// time limits, when it goes away.
class CPropertyAPPLICATION : public QWidget {
    Q_OBJECT
public:
    explicit CPropertyAPPLICATION(const QString& title, QWidget* parent = nullptr);
    ~CPropertyAPPLICATION() override;

    void AddPage(QWidget* page, const QString& caption);
    void SetMultilineTabs(bool multiline);
    QTabWidget* Tabs() const { return tabs_; }

    // Brings the window up on the given tab (a second start, a tray click).
    void ShowOnTab(int index);

    // A worker thread that shutdown waits for at most `waitMs`.
    void AdoptWorker(std::unique_ptr<BoundedThread> thread, int waitMs);

    // Sets the stop flag and waits for the workers in adoption order.
    void StopWorkers();

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Worker {
        std::unique_ptr<BoundedThread> thread;
        int waitMs;
    };
    QTabWidget* tabs_;
    std::vector<Worker> workers_;
    bool stopped_ = false;
};

} // namespace mornbell
