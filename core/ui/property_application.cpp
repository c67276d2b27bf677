#include "core/ui/property_application.h"

#include "common/app_state.h"

#include <QCloseEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace mornbell {

CPropertyAPPLICATION::CPropertyAPPLICATION(const QString& title, QWidget* parent)
    : QWidget(parent), tabs_(new QTabWidget(this)) {
    setWindowTitle(title);
    setObjectName("CPropertyAPPLICATION");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    resize(640, 480);
}

CPropertyAPPLICATION::~CPropertyAPPLICATION() {
    StopWorkers();
}

void CPropertyAPPLICATION::AddPage(QWidget* page, const QString& caption) {
    tabs_->addTab(page, caption);
}

void CPropertyAPPLICATION::SetMultilineTabs(bool multiline) {
    // A single row scrolls; otherwise every tab stays visible.
    tabs_->tabBar()->setUsesScrollButtons(!multiline);
    tabs_->tabBar()->setExpanding(multiline);
    tabs_->setElideMode(multiline ? Qt::ElideRight : Qt::ElideNone);
}

void CPropertyAPPLICATION::ShowOnTab(int index) {
    tabs_->setCurrentIndex(index);
    showNormal();
    raise();
    activateWindow();
}

void CPropertyAPPLICATION::AdoptWorker(std::unique_ptr<BoundedThread> thread, int waitMs) {
    workers_.push_back({std::move(thread), waitMs});
}

void CPropertyAPPLICATION::StopWorkers() {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    g_stopThreads = 1;
    for (Worker& w : workers_) {
        w.thread->WaitFor(w.waitMs);
        w.thread.reset();
    }
    workers_.clear();
}

void CPropertyAPPLICATION::closeEvent(QCloseEvent* event) {
    event->accept();
    emit closed();
}

} // namespace mornbell
