/*
 * Lets any thread put a question to the user and wait for the answer, while the boxes themselves
 * run on the application's thread. A call from that thread shows the box directly; one from
 * another thread posts the work and sleeps on a condition variable until the answer or shutdown
 * arrives. The mutex guards the pending answer and pairs the shutdown flag with the wake-up.
 */
#include "common/ui/qt_ui_bridge.h"

#include "common/ui/box_placement.h"
#include "common/ui/box_sound.h"
#include "common/ui/confirm_dialog.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QThread>

#include <climits>
#include <memory>

namespace mornbell {
namespace {

// A message box grows with its text, wrapped no narrower than half the
// screen or 500 pixels: the text is cut where it would pass two thirds of
// the screen's height.
QString FittedText(const QString& text, const QWidget& box) {
    QScreen* screen = box.screen();
    QSize avail = screen != nullptr ? screen->availableGeometry().size() : QSize(800, 600);
    QRect frame(0, 0, std::min(avail.width() / 2, 500), INT_MAX);
    // With 1920 x 1080 available, the text is measured at a width of 500 and may be 720 pixels
    // high.
    int room = avail.height() * 2 / 3;
    QFontMetrics metrics(box.font());
    auto fits = [&](const QString& t) {
        return metrics.boundingRect(frame, Qt::TextWordWrap | Qt::TextWrapAnywhere, t).height() <=
               room;
    };
    // No screen shows more than this; measuring stays quick.
    QString shown = text.left(20000);
    if (fits(shown)) {
        return shown;
    }
    qsizetype low = 0;
    qsizetype high = shown.size();
    // Binary search for the longest prefix that fits together with its "[...]" mark: low is a
    // length that fits, or 0, and high one that doesn't.
    while (low + 1 < high) {
        qsizetype mid = (low + high) / 2;
        if (fits(shown.left(mid) + "[...]")) {
            low = mid;
        } else {
            high = mid;
        }
    }
    // A cut between the two halves of a surrogate pair would leave a broken character, so the
    // first half goes too.
    if (low > 0 && shown[low - 1].isHighSurrogate()) {
        --low;
    }
    return shown.left(low) + "[...]";
}

} // namespace

void QtUiBridge::post(std::function<void()> fn) {
    // Queued even when called from the application's own thread: the function runs later from the
    // event loop, never inside this call.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

int QtUiBridge::Show(const UiPrompt& prompt) {
    if (prompt.confirm) {
        CConfirmDialog box(*prompt.confirm, parent_);
        return box.Run();
    }
    QMessageBox box(parent_);
    box.setWindowTitle(QString::fromStdString(prompt.caption));
    // Prompts carry texts from outside (servers, mail): never markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(FittedText(QString::fromStdString(prompt.text), box));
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
    CentreBox(box);
    box.exec();
    for (size_t i = 0; i < buttons.size(); ++i) {
        if (box.clickedButton() == buttons[i]) {
            // Answers count from 1 in the order of the captions.
            return static_cast<int>(i) + 1;
        }
    }
    return prompt.cancelAnswer;
}

int QtUiBridge::ask(const UiPrompt& prompt) {
    if (shuttingDown_) {
        return prompt.cancelAnswer;
    }
    // Waiting here would block the very event loop that has to show the box.
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        return Show(prompt);
    }
    struct Pending {
        bool done = false;
        int answer = 0;
    };
    // Shared between both sides, because at shutdown the asking thread may return before the
    // posted function runs.
    auto pending = std::make_shared<Pending>();
    post([this, prompt, pending] {
        // The box runs before the lock is taken. Its nested event loop can run other posted
        // questions, which need the same mutex.
        int answer = shuttingDown_ ? prompt.cancelAnswer : Show(prompt);
        std::lock_guard lock(mutex_);
        pending->done = true;
        pending->answer = answer;
        answered_.notify_all();
    });
    std::unique_lock lock(mutex_);
    answered_.wait(lock, [&] { return pending->done || shuttingDown_.load(); });
    // An answer that arrived before shutdown still counts.
    return pending->done ? pending->answer : prompt.cancelAnswer;
}

void QtUiBridge::BeginShutdown() {
    // Setting the flag under the lock keeps it from falling between a waiter's check and its
    // sleep, where the notification would be lost.
    std::lock_guard lock(mutex_);
    shuttingDown_ = true;
    answered_.notify_all();
}

} // namespace mornbell
