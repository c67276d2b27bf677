#pragma once

#include "common/ui_bridge.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

class QWidget;

namespace mornbell {

// UiBridge over Qt's queued invocations on the application object.
class QtUiBridge : public UiBridge {
public:
    explicit QtUiBridge(QWidget* promptParent = nullptr) : parent_(promptParent) {}
    void post(std::function<void()> fn) override;
    int ask(const UiPrompt& prompt) override;

    // From now on every waiting and every new ask gets its cancel answer.
    void BeginShutdown();

private:
    int Show(const UiPrompt& prompt);

    QWidget* parent_;
    std::atomic<bool> shuttingDown_{false};
    std::mutex mutex_;
    std::condition_variable answered_;
};

} // namespace mornbell
