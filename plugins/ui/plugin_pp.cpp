/*
 * Hosts one plug-in library as a page and passes the page's events on to the functions the library
 * exports. The first show event has the plug-in create its window over the fallback labels;
 * activation, moves, background work and exit follow as separate calls. Each export may be null
 * and is then skipped.
 */
#include "plugins/ui/plugin_pp.h"

#include "common/own_lines.h"
#include "common/ui/lang_text.h"

#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

namespace mornbell::plugins {

CPluginPP::CPluginPP(PluginLibrary library, QWidget* parent)
    : QWidget(parent), library_(std::move(library)) {
    setObjectName("CPluginPP");
    auto* layout = new QVBoxLayout(this);
    auto* first = new QLabel(OwnQ(kLinePluginPageFailed), this);
    auto* second = new QLabel(OwnQ(kLinePluginPageHint), this);
    fallback_ = new QLabel(L(1383), this);
    fallback_->setObjectName("fallbackLine");
    for (QLabel* l : {first, second, fallback_}) {
        l->setWordWrap(true);
        layout->addWidget(l);
    }
    if (!library_.reason.empty()) {
        auto* reason = new QLabel(
            QString::fromStdString(OwnText(kLinePluginTabNotLoaded, {library_.reason})), this);
        reason->setObjectName("reasonLine");
        reason->setWordWrap(true);
        layout->addWidget(reason);
    }
    layout->addStretch();
}

CPluginPP::~CPluginPP() {
    // Runs while library_ and the child widgets still exist; both are destroyed after this body.
    Exit();
}

void CPluginPP::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!created_) {
        CreateWindow();
    }
}

void CPluginPP::CreateWindow() {
    // Set before the call, so that a show event raised while the plug-in builds its window does
    // not start a second creation.
    created_ = true;
    if (library_.exports.create == nullptr) {
        return;
    }
    // The struct lives on this stack frame, so its address is good only until create returns.
    MornbellPage page{sizeof(MornbellPage), MORNBELL_PLUGIN_ABI, static_cast<QWidget*>(this)};
    QPoint at = mapToGlobal(QPoint(0, 0));
    library_.exports.create(at.x(), at.y(), &page);
}

// A loaded library without a setActive export still counts as activated.
bool CPluginPP::Activate() {
    if (!Loaded()) {
        return false;
    }
    if (library_.exports.setActive != nullptr) {
        library_.exports.setActive();
    }
    return true;
}

void CPluginPP::Deactivate() {
    if (library_.exports.killActive != nullptr) {
        library_.exports.killActive();
    }
}

void CPluginPP::Moved() {
    if (library_.exports.move != nullptr) {
        QPoint at = mapToGlobal(QPoint(0, 0));
        library_.exports.move(at.x(), at.y());
    }
}

void CPluginPP::StartBackground() {
    if (library_.exports.startBackground != nullptr) {
        library_.exports.startBackground();
    }
}

void CPluginPP::Pause(bool paused) {
    MornbellVoidFn fn =
        paused ? library_.exports.pauseBackground : library_.exports.resumeBackground;
    if (fn != nullptr) {
        fn();
    }
}

void CPluginPP::Exit() {
    if (exited_) {
        return;
    }
    // Set first, so that an exit function leading back here, or the destructor later, does not
    // call it twice.
    exited_ = true;
    if (library_.exports.exit != nullptr) {
        library_.exports.exit();
    }
}

} // namespace mornbell::plugins
