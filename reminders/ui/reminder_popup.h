#pragma once

#include <QDialog>

#include <functional>

class QCheckBox;
class QListWidget;
class QPushButton;
class QTimer;

namespace mornbell::reminders {

// The modal window that asks whether to look at the due reminders; it
// closes itself as Cancel after a minute.
class CReminderPopup : public QDialog {
    Q_OBJECT
public:
    // `deleteAll` runs the page's dismiss-all; empty when there is no page.
    explicit CReminderPopup(std::function<void()> deleteAll, QWidget* parent = nullptr);

    QListWidget* List() const { return list_; }
    QPushButton* CancelButton() const { return cancel_; }
    QPushButton* DeleteAllButton() const { return deleteAll_; }
    QCheckBox* DontShow() const { return dontShow_; }
    int SecondsLeft() const { return seconds_; }

private:
    void Tick();

    std::function<void()> deleteAllFn_;
    QListWidget* list_;
    QPushButton* cancel_;
    QPushButton* deleteAll_;
    QCheckBox* dontShow_;
    QTimer* countdown_;
    int seconds_ = 60;
};

} // namespace mornbell::reminders
