#pragma once

#include "plugins/chores/chores_tasks.h"
#include "plugins/mornbell_plugin.h"

#include <QDialog>
#include <QWidget>

class QCheckBox;
class QDateTimeEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;

namespace mornbell::chores {

// A language line through the host, as a QString.
QString Text(const MornbellHost* host, int line);

// The editor of one task.
class TaskDialog : public QDialog {
    Q_OBJECT
public:
    TaskDialog(const MornbellHost* host, const CTask& task, QWidget* parent);
    CTask Task() const;

    QLineEdit* title = nullptr;
    QPlainTextEdit* memo = nullptr;
    QSpinBox* priority = nullptr;
    QCheckBox* hasDue = nullptr;
    QDateTimeEdit* due = nullptr;

    // Refuses a task without a title.
    void accept() override;

private:
    const MornbellHost* host_;
    CTask task_;
};

// The tab: the task list with its buttons. It covers the host page and
// follows its size.
class ChoresPage : public QWidget {
    Q_OBJECT
public:
    ChoresPage(const MornbellHost* host, std::string folder, QWidget* page);

    void Reload();
    void AddTask();
    void EditTask();
    void DeleteSelected();
    void ToggleDone();

    QTreeWidget* List() const { return list_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const TaskFile* Selected() const;
    bool Save(const std::string& path, const CTask& task);

    const MornbellHost* host_;
    std::string folder_;
    std::vector<TaskFile> tasks_;
    QTreeWidget* list_;
    QPushButton* edit_;
    QPushButton* delete_;
    QPushButton* done_;
};

} // namespace mornbell::chores
