#pragma once

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace mornbell::test {

// Plays the user at modal windows: each step waits for a modal window that
// it matches and then acts on it. Actions run from the event loop, so a box
// that the action opens is served by the next step. Message boxes are
// answered with OK and their texts kept.
class ModalScript : public QObject {
public:
    using Match = std::function<bool(QWidget*)>;
    using Action = std::function<void(QWidget*)>;

    ModalScript() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
        timer_.start();
    }

    ModalScript& On(const char* objectName, Action action) {
        steps_.push_back({[name = std::string(objectName)](QWidget* w) {
                              return w->objectName() == name.c_str();
                          },
                          std::move(action)});
        return *this;
    }
    // The next modal window is a message box: OK.
    ModalScript& Box() {
        steps_.push_back({[](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
                          [](QWidget* w) { static_cast<QMessageBox*>(w)->accept(); }});
        return *this;
    }
    // Types into the window's first (or named) entry and clicks its OK.
    static Action TypeAndOk(const QString& text, QPushButton* (*ok)(QWidget*)) {
        return [text, ok](QWidget* w) {
            w->findChild<QLineEdit*>()->setText(text);
            ok(w)->click();
        };
    }

    bool Done() const { return steps_.empty() && !pending_; }
    size_t Left() const { return steps_.size(); }
    // The texts of the message boxes seen, in order.
    const std::vector<std::string>& Boxes() const { return boxes_; }

private:
    struct Step {
        Match match;
        Action action;
    };

    void Poll() {
        QWidget* w = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box != lastBox_) {
            lastBox_ = box;
            boxes_.push_back(box->text().toStdString());
        }
        if (pending_ || w == nullptr || steps_.empty() || !steps_.front().match(w)) {
            return;
        }
        pending_ = true;
        QPointer<QWidget> target(w);
        QTimer::singleShot(0, this, [this, target] {
            pending_ = false;
            if (!target || steps_.empty()) {
                return;
            }
            Step step = std::move(steps_.front());
            steps_.pop_front();
            step.action(target);
        });
    }

    QTimer timer_;
    std::deque<Step> steps_;
    bool pending_ = false;
    QPointer<QMessageBox> lastBox_;
    std::vector<std::string> boxes_;
};

} // namespace mornbell::test
