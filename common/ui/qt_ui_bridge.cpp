#include "common/ui/qt_ui_bridge.h"

#include "common/ui/box_sound.h"
#include "common/ui/confirm_dialog.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <memory>

namespace mornbell {

void QtUiBridge::post(std::function<void()> fn) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

int QtUiBridge::Show(const UiPrompt& prompt) {
    if (prompt.confirm) {
        CConfirmDialog box(*prompt.confirm, parent_);
        return box.Run();
    }
    QMessageBox box(parent_);
    box.setWindowTitle(QString::fromStdString(prompt.caption));
    box.setText(QString::fromStdString(prompt.text));
    box.setIcon(prompt.iconKind == 16   ? QMessageBox::Critical
                : prompt.iconKind == 32 ? QMessageBox::Question
                : prompt.iconKind == 48 ? QMessageBox::Warning
                                        : QMessageBox::Information);
    std::vector<QPushButton*> buttons;
    for (const std::string& caption : prompt.buttons) {
        buttons.push_back(box.addButton(QString::fromStdString(caption), QMessageBox::ActionRole));
    }
    if (buttons.empty()) {
        buttons.push_back(box.addButton(QMessageBox::Ok));
    }
    PlayBoxSound(prompt.iconKind);
    box.exec();
    for (size_t i = 0; i < buttons.size(); ++i) {
        if (box.clickedButton() == buttons[i]) {
            return static_cast<int>(i) + 1;
        }
    }
    return prompt.cancelAnswer;
}

int QtUiBridge::ask(const UiPrompt& prompt) {
    if (shuttingDown_) {
        return prompt.cancelAnswer;
    }
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        return Show(prompt);
    }
    struct Pending {
        bool done = false;
        int answer = 0;
    };
    auto pending = std::make_shared<Pending>();
    post([this, prompt, pending] {
        int answer = shuttingDown_ ? prompt.cancelAnswer : Show(prompt);
        std::lock_guard lock(mutex_);
        pending->done = true;
        pending->answer = answer;
        answered_.notify_all();
    });
    std::unique_lock lock(mutex_);
    answered_.wait(lock, [&] { return pending->done || shuttingDown_.load(); });
    return pending->done ? pending->answer : prompt.cancelAnswer;
}

void QtUiBridge::BeginShutdown() {
    std::lock_guard lock(mutex_);
    shuttingDown_ = true;
    answered_.notify_all();
}

} // namespace mornbell
