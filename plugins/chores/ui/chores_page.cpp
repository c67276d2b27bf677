/*
 * Shows the tasks of one folder in a list and lets the user add, edit, delete and tick them off. A
 * button handler takes the selected entry, the change is written to the task files, and Reload
 * reads the folder again and rebuilds the list, so the files stay the source of what is shown. The
 * list items hold only an index into tasks_, which means both must be replaced together. A pointer
 * from Selected() points into tasks_ and ends with the next Reload. TaskDialog works on its own
 * copy of a task and touches no file.
 */
#include "plugins/chores/ui/chores_page.h"

#include "common/own_lines.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <ctime>

namespace mornbell::chores {
namespace {

// Line numbers for Text(): the host turns each into a text of the user's language.
constexpr int kLineTask = 711;
constexpr int kLineDone = 726;
constexpr int kLineNotDone = 727;
constexpr int kLineIsDueOn = 734;
constexpr int kLineStatus = 735;
constexpr int kLinePriority = 736;
constexpr int kLineQuestion = 403;
constexpr int kLineError = 45;

// Replaces each "%s" of the pattern but does not search the inserted value again, so a task titled
// "%s" is shown as it is.
QString Fill(QString pattern, const QString& value) {
    return pattern.replace("%s", value);
}

// Gives local time, in the same format as the dialog's date editor.
QString DueText(uint32_t due) {
    return QDateTime::fromSecsSinceEpoch(due).toString("yyyy-MM-dd HH:mm");
}

} // namespace

QString Text(const MornbellHost* host, int line) {
    return QString::fromUtf8(host->LanguageLine(line));
}

TaskDialog::TaskDialog(const MornbellHost* host, const CTask& task, QWidget* parent)
    : QDialog(parent), host_(host), task_(task) {
    setObjectName("ChoresTaskDialog");
    // An empty title marks a new task; accept() lets no task out without one.
    setWindowTitle(Text(host, task.m_strTaskTitle.empty() ? kLineChoresAdd : kLineChoresEdit));
    auto* form = new QFormLayout(this);
    title = new QLineEdit(QString::fromStdString(task.m_strTaskTitle), this);
    title->setMaxLength(1000);
    memo = new QPlainTextEdit(QString::fromStdString(task.m_strTaskMemo), this);
    priority = new QSpinBox(this);
    // setValue clamps to this range: a stored priority of 12 shows as 10, and Task() then returns
    // 10.
    priority->setRange(0, 10);
    priority->setValue(task.m_nTaskPriority);
    hasDue = new QCheckBox(Text(host, kLineChoresDue), this);
    hasDue->setChecked(task.m_bHasDueDate != 0);
    due = new QDateTimeEdit(this);
    due->setCalendarPopup(true);
    due->setDisplayFormat("yyyy-MM-dd HH:mm");
    // Without a due date the editor starts at this time tomorrow, a usable value once the box is
    // ticked.
    due->setDateTime(task.m_bHasDueDate != 0 ? QDateTime::fromSecsSinceEpoch(task.m_tDue)
                                             : QDateTime::currentDateTime().addDays(1));
    // The box was set before toggled is connected, so the first state of the editor has to be set
    // by hand.
    due->setEnabled(hasDue->isChecked());
    connect(hasDue, &QCheckBox::toggled, due, &QWidget::setEnabled);
    form->addRow(Text(host, kLineChoresTaskTitle), title);
    form->addRow(Text(host, kLineChoresMemo), memo);
    form->addRow(Text(host, kLinePriority), priority);
    form->addRow(hasDue, due);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &TaskDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

CTask TaskDialog::Task() const {
    // Starting from the original keeps the fields the dialog does not show, such as m_bTaskDone.
    CTask t = task_;
    t.m_strTaskTitle = title->text().trimmed().toStdString();
    t.m_strTaskMemo = memo->toPlainText().toStdString();
    t.m_nTaskPriority = priority->value();
    t.m_bHasDueDate = hasDue->isChecked() ? 1 : 0;
    // With the box unticked m_tDue becomes 0, whatever date the disabled editor still holds.
    int64_t secs = due->dateTime().toSecsSinceEpoch();
    t.m_tDue =
        hasDue->isChecked() && secs > 0 && secs <= UINT32_MAX ? static_cast<uint32_t>(secs) : 0;
    return t;
}

void TaskDialog::accept() {
    // Trims like Task(), so a title of blanks counts as empty here too. Returning without
    // QDialog::accept() keeps the dialog open with the user's input.
    if (title->text().trimmed().isEmpty()) {
        QMessageBox::warning(this, Text(host_, kLineError), Text(host_, kLineChoresNeedsTitle));
        return;
    }
    QDialog::accept();
}

ChoresPage::ChoresPage(const MornbellHost* host, std::string folder, QWidget* page)
    : QWidget(page), host_(host), folder_(std::move(folder)) {
    setObjectName("ChoresPage");
    // A child widget paints no background of its own by default, and the host page would show
    // through.
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    list_ = new QTreeWidget(this);
    list_->setObjectName("ChoresList");
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels({Text(host, kLineTask), Text(host, kLinePriority),
                            Text(host, kLineIsDueOn), Text(host, kLineStatus)});
    list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column : {1, 2, 3}) {
        list_->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    layout->addWidget(list_);
    auto* row = new QHBoxLayout;
    auto* add = new QPushButton(Text(host, kLineChoresAdd), this);
    add->setObjectName("ChoresAdd");
    edit_ = new QPushButton(Text(host, kLineChoresEdit), this);
    edit_->setObjectName("ChoresEdit");
    delete_ = new QPushButton(Text(host, kLineChoresDelete), this);
    delete_->setObjectName("ChoresDelete");
    done_ = new QPushButton(Text(host, kLineChoresToggleDone), this);
    done_->setObjectName("ChoresDone");
    for (QPushButton* b : {add, edit_, delete_, done_}) {
        row->addWidget(b);
    }
    row->addStretch();
    layout->addLayout(row);
    connect(add, &QPushButton::clicked, this, &ChoresPage::AddTask);
    connect(edit_, &QPushButton::clicked, this, &ChoresPage::EditTask);
    connect(delete_, &QPushButton::clicked, this, &ChoresPage::DeleteSelected);
    connect(done_, &QPushButton::clicked, this, &ChoresPage::ToggleDone);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, &ChoresPage::EditTask);
    // Edit, Delete and Done need a selected task; Add is left out because it works on an empty
    // list too.
    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] {
        bool any = Selected() != nullptr;
        for (QPushButton* b : {edit_, delete_, done_}) {
            b->setEnabled(any);
        }
    });
    // Nothing lays out this widget inside the host page, so its size is set once here and then
    // follows the page's resize events in eventFilter.
    page->installEventFilter(this);
    setGeometry(page->rect());
    // Needs the list and the three buttons to exist, since it fills the one and enables the
    // others.
    Reload();
    // A child created after its parent became visible stays hidden until it is shown.
    show();
    raise();
}

bool ChoresPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == parent()) {
        setGeometry(static_cast<QWidget*>(watched)->rect());
    }
    // The base class returns false, so the page still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void ChoresPage::Reload() {
    // Remembers the selection by path, because an index may mean another task after loading. The
    // copy is needed as the next line replaces the entry it comes from.
    std::string selected = Selected() != nullptr ? Selected()->path : std::string();
    tasks_ = LoadTasks(folder_);
    list_->clear();
    int64_t now = std::time(nullptr);
    for (size_t i = 0; i < tasks_.size(); ++i) {
        const CTask& t = tasks_[i].task;
        QString due = t.m_bHasDueDate != 0 ? DueText(t.m_tDue) : QString();
        if (IsOverdue(t, now)) {
            due += " (" + Text(host_, kLineChoresOverdueMark) + ")";
        }
        auto* item = new QTreeWidgetItem(
            list_, {QString::fromStdString(t.m_strTaskTitle), QString::number(t.m_nTaskPriority),
                    due, Text(host_, t.m_bTaskDone != 0 ? kLineDone : kLineNotDone)});
        // Must be set before setCurrentItem below: that call runs the selection handler, which
        // reads this index through Selected().
        item->setData(0, Qt::UserRole, static_cast<int>(i));
        item->setToolTip(0, QString::fromStdString(t.m_strTaskMemo));
        if (tasks_[i].path == selected) {
            list_->setCurrentItem(item);
        }
    }
    // The selection handler does not run when no item gets selected, as on the first load, so the
    // buttons are set here as well.
    for (QPushButton* b : {edit_, delete_, done_}) {
        b->setEnabled(Selected() != nullptr);
    }
}

const TaskFile* ChoresPage::Selected() const {
    QTreeWidgetItem* item = list_->currentItem();
    // The current item can be unselected, for example after a Ctrl+click; the buttons then count
    // it as no selection.
    if (item == nullptr || !item->isSelected()) {
        return nullptr;
    }
    int i = item->data(0, Qt::UserRole).toInt();
    // The range check covers items whose index no longer fits tasks_, which Reload replaces before
    // it clears the list.
    return i >= 0 && static_cast<size_t>(i) < tasks_.size() ? &tasks_[static_cast<size_t>(i)]
                                                            : nullptr;
}

// An empty path means a new task, for which SaveNewTask returns an empty string on failure;
// otherwise the file at path is written. The list is reloaded after a failure too, so that it
// shows what the folder holds.
bool ChoresPage::Save(const std::string& path, const CTask& task) {
    std::string error;
    bool ok =
        path.empty() ? !SaveNewTask(folder_, task, &error).empty() : SaveTask(path, task, &error);
    if (!ok) {
        QMessageBox::critical(
            this, Text(host_, kLineError),
            Fill(Text(host_, kLineChoresNotSaved), QString::fromStdString(error)));
    }
    Reload();
    return ok;
}

void ChoresPage::AddTask() {
    TaskDialog dialog(host_, CTask{}, this);
    if (dialog.exec() == QDialog::Accepted) {
        Save({}, dialog.Task());
    }
}

void ChoresPage::EditTask() {
    const TaskFile* f = Selected();
    if (f == nullptr) {
        return;
    }
    // The path is copied because the dialog runs an event loop, in which OnSetActivatePP can call
    // Reload and end f. The dialog copies the task in its constructor, before that loop starts.
    std::string path = f->path;
    TaskDialog dialog(host_, f->task, this);
    if (dialog.exec() == QDialog::Accepted) {
        Save(path, dialog.Task());
    }
}

void ChoresPage::DeleteSelected() {
    const TaskFile* f = Selected();
    if (f == nullptr) {
        return;
    }
    // Path and title are both taken before the question opens, since f may not outlive its event
    // loop.
    std::string path = f->path;
    QString question = Fill(Text(host_, kLineChoresDeleteQuestion),
                            QString::fromStdString(f->task.m_strTaskTitle));
    if (QMessageBox::question(this, Text(host_, kLineQuestion), question) == QMessageBox::Yes) {
        DeleteTask(path);
        Reload();
    }
}

void ChoresPage::ToggleDone() {
    const TaskFile* f = Selected();
    if (f == nullptr) {
        return;
    }
    CTask t = f->task;
    t.m_bTaskDone = t.m_bTaskDone != 0 ? 0 : 1;
    // f->path refers into tasks_; Save uses it only before its Reload, so no copy is needed here.
    Save(f->path, t);
}

} // namespace mornbell::chores
