/*
 * Runs the reminders page: it shows the engine's items in a tree, carries out the user's commands
 * on them, and serves the engine as host for timers, tray, sounds, balloons and the popup. A
 * change normally goes through engine refresh, sort and FillList, which applies the chosen view
 * and edits the tree. Between fills, tree row n, shown_[n] and cells_[n] describe the same
 * reminder, and the commands rely on that to find their item. The event dialog is steered through
 * the globals g_selectedReminderPath and g_openMobileSettings, which are set before it is made.
 */
#include "reminders/ui/reminder_pp.h"
#include "common/ui/caption_bar.h"
#include "common/ui/lang_text.h"

#include "common/app_state.h"
#include "common/edit_script.h"
#include "common/language_table.h"
#include "common/own_lines.h"
#include "common/settings_key.h"
#include "common/time_of_day.h"
#include "common/ui/list_column_memory.h"
#include "common/ui/title_fonts.h"
#include "notify/balloon_queue.h"
#include "notify/ui/balloon_service.h"
#include "platform/clock_change.h"
#include "platform/folder_journal.h"
#include "platform/sound.h"
#include "platform/tray.h"
#include "platform/ui/message_box.h"
#include "reminders/calendar_html.h"
#include "reminders/display_text.h"
#include "reminders/recurrence.h"
#include "reminders/reminder_actions.h"
#include "reminders/reminder_settings.h"
#include "reminders/ui/event_dialog.h"
#include "reminders/ui/reminder_popup.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QStyle>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <unistd.h>

namespace mornbell::reminders {
namespace {

constexpr const char* kColumnsName = kReminderListColumnsValue;
// Used when no saved widths could be restored. FillList also takes them as lower limits when it
// fits columns 1 to 6 to their contents.
constexpr int kDefaultWidths[7] = {24, 98, 72, 189, 69, 173, 60};
// A fitted column stays narrow enough that the others remain in view.
constexpr int kFittedWidthLimit = 360;

// The pictures of the rows: the exclamation for CURRENT reminders, a red
// mark for LATE ones, and a coloured tile with a letter for each type.
QIcon RowIcon(int slot, QStyle* style) {
    if (slot == 0) {
        return style->standardIcon(QStyle::SP_MessageBoxWarning);
    }
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Steps of 47 degrees keep the hues of neighbouring slots apart: slot 1 has hue 47, slot 2 has
    // 94, and slot 8 wraps from 376 to 16. Slot 6 is the fixed red.
    QColor colour = slot == 6 ? QColor(200, 30, 30) : QColor::fromHsv((slot * 47) % 360, 150, 200);
    p.setBrush(colour);
    p.setPen(colour.darker(140));
    // The half-pixel inset centres the one-pixel outline on whole pixels, so it is not smeared
    // over two.
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(11);
    p.setFont(f);
    // Slot 1 gives A and slot 26 gives Z; slot 27 starts again at A. Slot 6 shows the exclamation
    // mark instead of its letter.
    QString letter = slot == 6 ? "!" : QString(QChar('A' + (slot - 1) % 26));
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, letter);
    return QIcon(pm);
}

QString TimeCell(const ReminderItem& item, const QString& allDay, const ClockForm& form) {
    if (item.allDay) {
        return allDay;
    }
    // The text depends on the zone in force now, not just on the item. That is why a zone change
    // has to rebuild rows whose items are unchanged.
    std::tm tm{};
    localtime_r(&item.time, &tm);
    return QString::fromStdString(FormatTimeOfDay(tm.tm_hour, tm.tm_min, 0, false, form));
}

// The unchanged head and tail of two lists, and the shortest edit of what
// lies between them (none when it takes more than maxEdits).
template <typename T>
std::optional<std::vector<EditStep>> EditBetween(const std::vector<T>& before,
                                                 const std::vector<T>& after, size_t& head,
                                                 size_t& tail, size_t maxEdits) {
    // For A B C D becoming A X C D, head is 1 and tail is 2, so only B against X goes to the edit
    // search. The indexes in the steps count from head, and callers must add it back. Head and
    // tail are set even when no script is returned; FillList then replaces the stretch between
    // them.
    const size_t common = std::min(before.size(), after.size());
    head = 0;
    while (head < common && after[head] == before[head]) {
        ++head;
    }
    tail = 0;
    // The limit stops the tail from claiming rows the head already has. For A A becoming A, head
    // is 1 and tail stays 0, which leaves one row to remove.
    while (tail < common - head &&
           after[after.size() - 1 - tail] == before[before.size() - 1 - tail]) {
        ++tail;
    }
    return ShortestEditScript(
        before.size() - head - tail, after.size() - head - tail,
        [&](size_t i, size_t j) { return before[head + i] == after[head + j]; }, maxEdits);
}

} // namespace

CReminderPP::CReminderPP(Options options, ReminderPageHost& host, platform::Tray& tray,
                         QWidget* parent)
    : QWidget(parent), options_(std::move(options)), host_(host), tray_(tray) {
    setObjectName("CReminderPP");
    engine_ = std::make_unique<ReminderEngine>(static_cast<ReminderEngineHost&>(*this),
                                               options_.folders, options_.clock);
    // Made before the first read of the folder, so that every change after
    // that read is in it.
    if (!options_.folderJournal) {
        options_.folderJournal = platform::MakeFolderJournal(options_.folders.reminders);
    }
    // The engine gets a plain pointer; the journal itself stays with options_.
    engine_->UseFolderJournal(options_.folderJournal.get());
    BuildControls();

    flash_ = new QTimer(this);
    connect(flash_, &QTimer::timeout, this, [this] {
        // During a pause the timer goes on running and its ticks are dropped, so flashing picks up
        // again without a restart.
        if (!g_pauseBackground) {
            engine_->FlashTick();
        }
    });
    today_ = new QTimer(this);
    connect(today_, &QTimer::timeout, this, [this] {
        if (!g_pauseBackground) {
            engine_->TodayTick();
        }
    });
    for (int i = 0; i < kRecheckSlots; ++i) {
        rechecks_[i] = new QTimer(this);
        rechecks_[i]->setSingleShot(true);
        // The slot number is captured by value, because the loop variable is gone by the time the
        // timer fires.
        connect(rechecks_[i], &QTimer::timeout, this, [this, i] {
            engine_->RecheckFired(i);
            SortAfterRefresh(engine_->MutableItems(), sort_);
            FillList(false);
        });
    }
    midnight_ = new QTimer(this);
    connect(midnight_, &QTimer::timeout, this, [this] {
        if (!g_pauseBackground) {
            engine_->MidnightTick();
            FillList(false);
        }
    });
    tooltip_ = new QTimer(this);
    tooltip_->setSingleShot(true);
    connect(tooltip_, &QTimer::timeout, this, &CReminderPP::TooltipTick);

    // Clock jumps, zone changes and resume refresh at once, so that nothing
    // waits on a timer that counted the wrong time.
    if (!options_.clockWatch) {
        options_.clockWatch = platform::MakeClockChangeWatch();
    }
    // After a clock or zone change an item can compare equal while its date or time text is out of
    // date. The flag makes the next FillList compare finished cells instead of items.
    auto timeChanged = [this] {
        rebuildAllRows_ = true;
        RefreshSortFill();
    };
    if (options_.clockWatch->Fd() >= 0) {
        auto* notifier =
            new QSocketNotifier(options_.clockWatch->Fd(), QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this, timeChanged] {
            // A readable descriptor alone is not taken as a change; TakeChange decides whether
            // there was one.
            if (options_.clockWatch->TakeChange()) {
                timeChanged();
            }
        });
    }
    resume_ = new QTimer(this);
    connect(resume_, &QTimer::timeout, this, [this, timeChanged] {
        if (options_.clockWatch->ResumedSinceLastCheck()) {
            timeChanged();
        }
    });

    viewType_ = static_cast<int>(RootNumber(kReminderViewTypeValue));
    // A stored view outside the known range falls back to view 0, before the number is used for
    // the combo box and the first fill.
    if (viewType_ < 0 || viewType_ >= kViewCount) {
        viewType_ = 0;
    }
    // Has to come after all timers are made: the host methods, such as StartFlashTimer and
    // StartRecheck, use their pointers without a check.
    engine_->StartUp();
    {
        CSettingsKey root;
        if (root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot)) {
            root.WriteString(kRunningProcessValue, std::to_string(getpid()));
        }
    }
    if (options_.startTimers) {
        // The page looks for a new day every 30 minutes and for a resume from sleep every 10
        // seconds.
        midnight_->start(1800000);
        resume_->start(10000);
        // TooltipTick starts its own timer again at its end, so leaving out this first call keeps
        // the periodic tooltip off.
        if (RootNumber(kHideTimeInTooltipValue) == 0) {
            TooltipTick();
        }
    }
    // Setting the index in code does not emit activated, so SetView does not run and the setting
    // is not written back.
    view_->setCurrentIndex(viewType_);
    engine_->RefreshAfterStartUp();
    SortAfterRefresh(engine_->MutableItems(), sort_);
    FillList(false);
}

CReminderPP::~CReminderPP() {
    // The list is a child widget and is destroyed later, by the QWidget destructor, so its columns
    // can still be read here.
    SaveColumns();
}

void CReminderPP::SaveColumns() {
    SaveListColumns(list_, kColumnsName, true, true);
}

void CReminderPP::BuildControls() {
    auto* layout = new QVBoxLayout(this);
    auto* caption = new CaptionBar(L(24));
    caption->setFont(g_titleFontLarge);
    layout->addWidget(caption);

    list_ = new QTreeWidget;
    list_->setObjectName("ReminderList");
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->setColumnCount(7);
    list_->setHeaderLabels({"", L(1037), L(1038), L(1039), L(1040), L(1041), L(1042)});
    list_->header()->setSectionsMovable(true);
    list_->header()->setSectionsClickable(true);
    list_->header()->setStretchLastSection(false);
    if (!RestoreListColumns(list_, kColumnsName, true, true)) {
        for (int i = 0; i < 7; ++i) {
            list_->setColumnWidth(i, kDefaultWidths[i]);
        }
        // With no saved layout, the first fill that has rows widens the columns to their contents.
        fitColumns_ = true;
    }
    // Both need the filter: key and focus events arrive at the tree, mouse presses at its
    // viewport.
    list_->installEventFilter(this);
    list_->viewport()->installEventFilter(this);
    layout->addWidget(list_, 1);

    auto* row = new QHBoxLayout;
    view_ = new QComboBox;
    view_->setObjectName("ViewList");
    for (int v = 0; v < kViewCount; ++v) {
        view_->addItem(L(ViewLine(v)));
    }
    add_ = new QPushButton(L(17));
    edit_ = new QPushButton(L(18));
    delete_ = new QPushButton(L(19));
    dismiss_ = new QPushButton(L(20));
    calendar_ = new QPushButton(L(248));
    timeLeft_ = new QLabel;
    timeLeft_->setObjectName("TimeLeft");
    timeLeft_->setMinimumWidth(220);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(view_);
    auto* grid = new QHBoxLayout;
    for (QPushButton* b : {add_, edit_, delete_, dismiss_, calendar_}) {
        grid->addWidget(b);
    }
    buttons->addLayout(grid);
    row->addLayout(buttons, 1);
    row->addWidget(timeLeft_);
    layout->addLayout(row);
    // Nothing is selected yet; from here on SelectionChanged decides which of these buttons are
    // enabled.
    edit_->setEnabled(false);
    delete_->setEnabled(false);
    dismiss_->setEnabled(false);

    connect(add_, &QPushButton::clicked, this, [this] { AddEvent(); });
    connect(edit_, &QPushButton::clicked, this, &CReminderPP::EditSelected);
    connect(delete_, &QPushButton::clicked, this, &CReminderPP::DeleteSelected);
    connect(dismiss_, &QPushButton::clicked, this, &CReminderPP::DismissSelected);
    connect(calendar_, &QPushButton::clicked, this, [this] { host_.OpenCalendar(); });
    connect(view_, &QComboBox::activated, this, [this](int v) { SetView(v); });
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &CReminderPP::SelectionChanged);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, &CReminderPP::Activated);
    connect(list_->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        // Sorts the engine's own items, not shown_, because FillList builds shown_ from them anew.
        // sort_ is also what SortAfterRefresh gets after later refreshes.
        SortByColumn(engine_->MutableItems(), sort_, column);
        FillList(false);
    });
}

bool CReminderPP::StopFlashing() {
    return engine_->StopTodayCycle();
}

bool CReminderPP::Pending() const {
    return !g_dueList.empty();
}

void CReminderPP::FocusList() {
    list_->setFocus();
}

void CReminderPP::PageShown() {
    // Seeing the page is enough to end the announcement of today's events, but not while reminders
    // are due.
    if (!engine_->DueFound()) {
        engine_->StopTodayCycle();
    }
}

// The sort has to come between the refresh and the fill. FillList(true) would refresh again and
// show the items without this sort.
void CReminderPP::RefreshSortFill() {
    engine_->Refresh();
    SortAfterRefresh(engine_->MutableItems(), sort_);
    FillList(false);
}

// Works in three stages: it chooses the rows of the current view, finds out which cells can be
// kept, then changes the tree in place. Pointers obtained from Selected() are no longer valid
// afterwards, since shown_ is replaced.
void CReminderPP::FillList(bool refresh) {
    if (refresh) {
        engine_->Refresh();
    }
    LocalTimeMemo memo;
    std::vector<ReminderItem> before = std::move(shown_);
    shown_ = ApplyView(engine_->Items(), viewType_, engine_->Now());
    // The settings and language lines the rows need, once for all rows.
    const ClockForm form = ReadClockForm();
    const QString allDay = L(667);
    // Rows are built and replaced only where the list changed: one changed
    // file touches a row or two (a due row and its event row, far apart),
    // not the whole list. A row is unchanged when its item and what its
    // cells are made with are; a clock or zone change rebuilds them all.
    const bool sameMaking = !rebuildAllRows_ && cells_.size() == before.size() &&
                            form == cellsForm_ && allDay == cellsAllDay_;
    rebuildAllRows_ = false;
    cellsForm_ = form;
    cellsAllDay_ = allDay;
    auto makeCells = [&](const ReminderItem& item) {
        // Column 0 holds just the icon, so texts[0] belongs to column 1 and texts[5] to column 6.
        // ShowCells relies on this order.
        RowCells c;
        c.iconSlot = RowIconSlot(item);
        c.bold = item.due;
        c.texts = {QString::fromStdString(DateCellText(item)),
                   TimeCell(item, allDay, form),
                   QString::fromStdString(item.title),
                   QString::fromStdString(TypeCellText(item)),
                   QString::fromStdString(item.repeatText),
                   QString::fromStdString(ExtraCellText(item))};
        return c;
    };
    // Beyond this many rows changed, replacing the changed stretch at once
    // costs less than finding the shortest way through it.
    constexpr size_t kMostRowEdits = 64;
    size_t head = 0;
    size_t tail = 0;
    std::optional<std::vector<EditStep>> steps;
    std::vector<RowCells> cells(shown_.size());
    if (sameMaking) {
        // No result means that more than kMostRowEdits edits would be needed; the stretch between
        // head and tail is then replaced as a block.
        steps = EditBetween(before, shown_, head, tail, kMostRowEdits);
        for (size_t i = 0; i < head; ++i) {
            cells[i] = std::move(cells_[i]);
        }
        // Tail rows are counted from the end because the lists may differ in length. With 10 old
        // rows, 9 new ones and a tail of 3, old cells 7 to 9 become new cells 6 to 8.
        for (size_t i = 0; i < tail; ++i) {
            cells[cells.size() - 1 - i] = std::move(cells_[cells_.size() - 1 - i]);
        }
        if (steps) {
            for (const EditStep& step : *steps) {
                // A removed row has no place in the new list, so Remove needs no branch here.
                if (step.kind == EditStep::Keep) {
                    cells[head + step.newIndex] = std::move(cells_[head + step.oldIndex]);
                } else if (step.kind == EditStep::Insert) {
                    cells[head + step.newIndex] = makeCells(shown_[head + step.newIndex]);
                }
            }
        } else {
            for (size_t i = head; i < shown_.size() - tail; ++i) {
                cells[i] = makeCells(shown_[i]);
            }
        }
    } else {
        // The old cells can't be relied on here, so all are made anew. The comparison below is
        // then between cells, and head and tail refer to those.
        for (size_t i = 0; i < shown_.size(); ++i) {
            cells[i] = makeCells(shown_[i]);
        }
        // Rows whose cells came out the same keep their widgets' items.
        steps = EditBetween(cells_, cells, head, tail, kMostRowEdits);
    }
    // As after a whole refill, no row stays current or selected.
    list_->setCurrentItem(nullptr);
    list_->clearSelection();
    if (steps) {
        // This is a position in the tree as it stands after the steps so far. Keep and Insert move
        // past a row; Remove does not, because the next row moves up into its place. For A B C
        // becoming A X C it starts at 1, removes B there, inserts X there and ends at 2.
        int row = static_cast<int>(head);
        for (const EditStep& step : *steps) {
            switch (step.kind) {
            case EditStep::Keep:
                ++row;
                break;
            case EditStep::Remove:
                // takeTopLevelItem hands the item over to the caller, so it has to be deleted
                // here.
                delete list_->takeTopLevelItem(row);
                break;
            case EditStep::Insert: {
                auto* item = new QTreeWidgetItem;
                ShowCells(item, cells[head + step.newIndex]);
                list_->insertTopLevelItem(row, item);
                ++row;
                break;
            }
            }
        }
    } else {
        // Existing rows are rewritten first, and just the difference is removed or added. With
        // head 2, an old middle of 100 and a new one of 70, rows 2 to 71 are reused and rows 101
        // down to 72 are deleted.
        const int oldMiddle = static_cast<int>(cells_.size() - head - tail);
        const int newMiddle = static_cast<int>(cells.size() - head - tail);
        const int first = static_cast<int>(head);
        const int reused = std::min(oldMiddle, newMiddle);
        for (int i = 0; i < reused; ++i) {
            ShowCells(list_->topLevelItem(first + i), cells[head + i]);
        }
        if (oldMiddle > newMiddle) {
            // True when all rows of the tree have to go, which clear() does in one call.
            if (oldMiddle - newMiddle == list_->topLevelItemCount()) {
                list_->clear();
            } else {
                // Going backwards keeps the positions of the rows still to be deleted unchanged.
                for (int i = oldMiddle - 1; i >= newMiddle; --i) {
                    delete list_->takeTopLevelItem(first + i);
                }
            }
        } else if (newMiddle > oldMiddle) {
            // New rows are collected first so that the tree takes them in a single insertion.
            QList<QTreeWidgetItem*> rows;
            rows.reserve(newMiddle - oldMiddle);
            for (int i = reused; i < newMiddle; ++i) {
                auto* row = new QTreeWidgetItem;
                ShowCells(row, cells[head + i]);
                rows.push_back(row);
            }
            list_->insertTopLevelItems(first + reused, rows);
        }
    }
    // Must wait until the tree is done, since the block path above still needs the size of the old
    // cells_.
    cells_ = std::move(cells);
    // The default widths are minimums: in the fonts of this desktop a date,
    // a type or "LATE" would otherwise end in an ellipsis.
    if (fitColumns_ && !shown_.empty()) {
        // Done for the first non-empty fill and not again, so later fills leave the widths the
        // user has set alone.
        fitColumns_ = false;
        for (int c = 1; c < 7; ++c) {
            list_->resizeColumnToContents(c);
            int wanted = list_->columnWidth(c);
            // Column 3 has a default of 189: contents 100 wide leave it at 189, 250 gives 250, and
            // 500 is cut to 360.
            list_->setColumnWidth(c,
                                  std::max(kDefaultWidths[c], std::min(wanted, kFittedWidthLimit)));
        }
    }
    // Called directly because clearing an already empty selection emits no signal, while the
    // buttons and the time left must still match the new rows.
    SelectionChanged();
    // Reported last, when the tree, shown_ and cells_ agree again, because ShowProblem may hand
    // control to tellProblem.
    for (const std::string& path : engine_->TakeDamagedFiles()) {
        ShowProblem(DamagedReminderText(path));
    }
}

const QIcon& CReminderPP::IconOf(int slot) {
    auto it = icons_.find(slot);
    // Each slot's icon is made on first use and then shared by its rows.
    if (it == icons_.end()) {
        it = icons_.emplace(slot, RowIcon(slot, style())).first;
    }
    return it->second;
}

void CReminderPP::ShowCells(QTreeWidgetItem* row, const RowCells& cells) {
    row->setIcon(0, IconOf(cells.iconSlot));
    QFont bold;
    bold.setBold(true);
    for (int c = 1; c < 7; ++c) {
        row->setText(c, cells.texts[c - 1]);
        if (cells.bold) {
            row->setFont(c, bold);
        } else {
            // A reused row may have been bold before. Clearing the font role gives it the tree's
            // own font again.
            row->setData(c, Qt::FontRole, QVariant());
        }
    }
}

void CReminderPP::SetView(int view) {
    viewType_ = view;
    CSettingsKey root;
    // If the key cannot be opened the view still changes; it is just not remembered.
    if (root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot)) {
        root.WriteString(kReminderViewTypeValue, std::to_string(view));
    }
    RefreshSortFill();
}

// Finds the item by the row's position, which works because tree rows and shown_ have the same
// order. The row must be both current and selected. The pointer leads into shown_ and is valid
// until the next FillList.
const ReminderItem* CReminderPP::Selected() const {
    QTreeWidgetItem* current = list_->currentItem();
    if (current == nullptr || !current->isSelected()) {
        return nullptr;
    }
    int index = list_->indexOfTopLevelItem(current);
    return index >= 0 && index < static_cast<int>(shown_.size()) ? &shown_[index] : nullptr;
}

void CReminderPP::SelectionChanged() {
    const ReminderItem* row = Selected();
    edit_->setEnabled(row != nullptr);
    delete_->setEnabled(row != nullptr);
    // A row that is not due has nothing to dismiss, so it can be edited or deleted but not
    // dismissed.
    dismiss_->setEnabled(row != nullptr && row->due);
    timeLeft_->setText(row ? QString::fromStdString(TimeLeftText(row->time, engine_->Now()))
                           : QString());
}

void CReminderPP::Activated() {
    const ReminderItem* row = Selected();
    if (row == nullptr) {
        return;
    }
    if (row->due) {
        DismissSelected();
    } else {
        EditSelected();
    }
}

int CReminderPP::RunDialog(QDialog& dialog) {
    // A runDialog function, when set, takes the place of the modal loop and supplies the result.
    return runDialog ? runDialog(dialog) : dialog.exec();
}

void CReminderPP::AddEvent(const std::string& presetTitle, const std::string& presetText) {
    // The empty path tells the dialog to make a new event. The flag is reset as well, so that a
    // request left from an earlier dialog does not open the setup page.
    g_selectedReminderPath.clear();
    g_openMobileSettings = false;
    CEventDialog dialog(options_.folders, engine_->Now(), this, presetTitle, presetText);
    if (RunDialog(dialog) == QDialog::Accepted) {
        RefreshSortFill();
    } else if (g_openMobileSettings) {
        host_.OpenSetupPage(3);
    }
}

void CReminderPP::EditSelected() {
    const ReminderItem* row = Selected();
    if (row == nullptr) {
        return;
    }
    // Set before the dialog is constructed, because that is when it learns which file to edit. The
    // row is not used after this: while the dialog runs, a timer may refill the list and free it.
    g_selectedReminderPath = row->path;
    g_openMobileSettings = false;
    CEventDialog dialog(options_.folders, engine_->Now(), this);
    if (!dialog.Loaded()) {
        return;
    }
    if (RunDialog(dialog) == QDialog::Accepted) {
        RefreshSortFill();
    } else if (g_openMobileSettings) {
        host_.OpenSetupPage(3);
    }
}

void CReminderPP::DeleteSelected() {
    const ReminderItem* row = Selected();
    if (row == nullptr) {
        return;
    }
    // Copied before the question is asked, since timers go on running under the message box and a
    // refill would free the row.
    std::string path = row->path;
    std::string text = Lang(row->due ? 48 : 47);
    bool yes = askYesNo ? askYesNo(text, Lang(46)) : platform::AskYesNo(text, Lang(46), this);
    if (!yes) {
        list_->setFocus();
        return;
    }
    // Deleting a file depends on the rights to its folder, not on those to the file. This check
    // also refuses files the user may not read and write.
    if (access(path.c_str(), R_OK | W_OK) != 0) {
        platform::ShowMessageBox(OwnText(kLineAccessError), Lang(46), 16, this);
        return;
    }
    if (std::remove(path.c_str()) != 0) {
        platform::ShowMessageBox(OwnText(kLineDeleteError), Lang(46), 16, this);
    }
    // Forwardings under way are noted by kind and path, so the entries of both kinds have to be
    // dropped for this file.
    g_forwardingInProgress().Remove(1, path);
    g_forwardingInProgress().Remove(2, path);
    RefreshSortFill();
}

void CReminderPP::DismissSelected() {
    const ReminderItem* row = Selected();
    if (row == nullptr || !row->due) {
        return;
    }
    // Dismiss gets a copy, independent of shown_, which the fill below replaces.
    ReminderItem copy = *row;
    std::string error;
    if (!engine_->Dismiss(copy, &error)) {
        platform::ShowMessageBox(error, Lang(46), 16, this);
    }
    // Runs after an error too, so the page shows the items as the engine now has them.
    SortAfterRefresh(engine_->MutableItems(), sort_);
    FillList(false);
    dismiss_->setEnabled(false);
    host_.RefreshTrayIcon(false);
}

// Has the same closing steps as DismissSelected, but needs no selection. The popup's "delete all"
// button ends here as well, after that window has closed.
void CReminderPP::DismissAll() {
    std::string error;
    if (!engine_->DismissAll(&error)) {
        platform::ShowMessageBox(error, Lang(46), 16, this);
    }
    SortAfterRefresh(engine_->MutableItems(), sort_);
    FillList(false);
    dismiss_->setEnabled(false);
    host_.RefreshTrayIcon(false);
}

bool CReminderPP::Flashing() const {
    return flash_->isActive();
}

void CReminderPP::keyPressEvent(QKeyEvent* event) {
    // Escape on this page offers to quit the whole program. Both answers end here, so the key is
    // not passed on to the base class.
    if (event->key() == Qt::Key_Escape) {
        bool yes =
            askYesNo ? askYesNo(Lang(27), Lang(26)) : platform::AskYesNo(Lang(27), Lang(26), this);
        if (yes) {
            QCoreApplication::exit(0);
        } else {
            list_->setFocus();
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

bool CReminderPP::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete) {
            // The Delete key dismisses a due row and deletes any other. With no row selected,
            // DeleteSelected returns without asking.
            const ReminderItem* row = Selected();
            if (row && row->due) {
                DismissSelected();
            } else {
                DeleteSelected();
            }
            return true;
        }
    }
    if (watched == list_ && event->type() == QEvent::FocusIn) {
        // Moving the focus to the list counts as activity for the security lock. The event is not
        // consumed, so the tree still gets it.
        host_.RestartLockTimer();
    }
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            // The row under the pointer is made current and selected first, because Selected()
            // demands both. The press is consumed even beside the rows, so the tree does not
            // handle it.
            QTreeWidgetItem* item = list_->itemAt(mouse->position().toPoint());
            if (item) {
                list_->setCurrentItem(item);
                item->setSelected(true);
                if (const ReminderItem* row = Selected()) {
                    ShowPreview(*row);
                }
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CReminderPP::ShowPreview(const ReminderItem& row) {
    CReminder r;
    // The event is read from its file again, because a row holds just the list's data. If that
    // fails, no preview appears.
    if (!LoadReminder(row.path, r)) {
        return;
    }
    auto* preview = new QTextBrowser;
    preview->setObjectName("ReminderPreview");
    // The preview has no parent, so closing it is what frees it.
    preview->setAttribute(Qt::WA_DeleteOnClose);
    preview->setWindowFlags(Qt::ToolTip);
    preview->setOpenLinks(false);
    // The calendar's description page, made in memory: nothing is left
    // behind in the pages' folder when the preview goes. Record texts in it
    // are escaped, never markup.
    preview->setHtml(QString::fromStdString(ReminderDescriptionPage(r, ReadClockForm())));
    preview->resize(420, 260);
    QPoint at = QCursor::pos() + QPoint(10, -20);
    if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos())) {
        QRect area = screen->availableGeometry();
        // Keeps the window from running off the right edge. With an edge at 1919 and the pointer
        // at 1800, the wanted 1810 is cut to 1919 - 420 = 1499.
        at.setX(std::min(at.x(), area.right() - preview->width()));
        at.setY(std::min(at.y(), area.bottom() - preview->height()));
    }
    preview->move(at);
    preview->show();
    // Open while the right button is held.
    auto* watch = new QTimer(preview);
    // The button state is polled, first after 400 ms and then every 100 ms, so even a short click
    // shows the preview for about 400 ms. The timer is a child of the preview and goes with it.
    connect(watch, &QTimer::timeout, preview, [preview, watch] {
        watch->setInterval(100);
        if (!(QGuiApplication::mouseButtons() & Qt::RightButton)) {
            preview->close();
        }
    });
    watch->start(400);
}

// --- the engine's host ------------------------------------------------------

void CReminderPP::StartFlashTimer() {
    // Starting a running QTimer begins its interval anew; without the check, frequent calls could
    // put off the tick again and again.
    if (!flash_->isActive()) {
        flash_->start(kFlashTickMs);
    }
}

void CReminderPP::StopFlashTimer() {
    flash_->stop();
}

void CReminderPP::StartTodayTimer() {
    if (!today_->isActive()) {
        today_->start(kTodayTickMs);
    }
}

void CReminderPP::StopTodayTimer() {
    today_->stop();
}

void CReminderPP::StartRecheck(int slot, long milliseconds) {
    // QTimer holds an int of milliseconds; longer waits end at the next
    // refresh, which re-arms them.
    rechecks_[slot]->start(static_cast<int>(std::min(milliseconds, 2000000000L)));
}

void CReminderPP::KillRecheck(int slot) {
    rechecks_[slot]->stop();
}

void CReminderPP::SetTrayPicture(TrayPicture picture, const std::string& tip) {
    platform::TrayAttention attention = platform::TrayAttention::Normal;
    switch (picture) {
    case TrayPicture::Exclamation:
        attention = platform::TrayAttention::Exclamation;
        break;
    case TrayPicture::Reminder:
        attention = platform::TrayAttention::Reminder;
        break;
    case TrayPicture::Normal:
        break;
    }
    tray_.SetAttention(attention, tip);
}

void CReminderPP::RestoreTrayIcon() {
    // The attention state is ended first, then the host puts back the icon's own picture and
    // tooltip.
    tray_.SetAttention(platform::TrayAttention::None, "");
    host_.RefreshTrayIcon(false);
}

void CReminderPP::PlayWaveFile(const std::string& path) {
    platform::ProcessSound().PlayFile(path);
}

void CReminderPP::Tone(int hertz, int milliseconds) {
    platform::ProcessSound().Tone(hertz, milliseconds);
}

void CReminderPP::ShowBalloon(const std::string& title, const std::string& text, bool warning,
                              int durationMs) {
    // One desktop notification for the due reminders and one for today's:
    // each new announcement replaces the last of its kind.
    notify::BalloonOrigin origin;
    origin.kind = notify::BalloonOrigin::Kind::Reminder;
    origin.key = warning ? "reminders:due" : "reminders:today";
    notify::QueueBalloon(title, text, false, {0, 0}, static_cast<uint32_t>(durationMs),
                         warning ? notify::kBalloonIconWarning : notify::kBalloonIconInformation,
                         notify::kBalloonShowCloseButton | notify::kBalloonTopmost, "", origin);
}

bool CReminderPP::PageVisible() {
    // Qt counts a minimized window as visible, so that case needs its own test. The page's own
    // isVisible() is false while another tab is in front.
    return isVisible() && window()->isVisible() && !window()->isMinimized();
}

void CReminderPP::RunPopup() {
    // The delay lets the engine's call return before the modal loop starts. With this page as
    // context, the popup is not opened if the page is destroyed in the meantime.
    QTimer::singleShot(200, this, [this] {
        CReminderPopup popup([this] { DismissAll(); }, nullptr);
        popup.setWindowFlag(Qt::WindowStaysOnTopHint);
        host_.AnnounceReminderWindow(&popup);
        int result = RunDialog(popup);
        // The engine is told before the result is looked at, so it hears of the end after Cancel
        // and timeout as well as after OK.
        engine_->PopupFinished();
        if (result != QDialog::Accepted) {
            return;
        }
        host_.RestartLockTimer();
        if (!host_.ShowRemindersTab()) {
            return;
        }
        // The reminders may have been dismissed while the popup was open. View 0 is then chosen,
        // and SetView is called by hand because setCurrentIndex does not emit activated.
        if (g_dueList.empty()) {
            view_->setCurrentIndex(0);
            SetView(0);
        }
        list_->setFocus();
        if (list_->topLevelItemCount() > 0) {
            list_->setCurrentItem(list_->topLevelItem(0));
            list_->scrollToItem(list_->topLevelItem(0));
            dismiss_->setEnabled(Selected() && Selected()->due);
        }
    });
}

void CReminderPP::AnnounceReminders() {
    host_.AnnounceReminders();
}

void CReminderPP::ForwardDueReminder(const std::string& path, int kind) {
    // The namespace is needed: inside this class the bare name would find this method, not the
    // free function.
    reminders::ForwardDueReminder(
        path, kind, [this](int k, const std::string& p) { return host_.StartForwarding(k, p); });
}

void CReminderPP::ShowProblem(const std::string& text) {
    // A tellProblem function, when set, receives the text in place of the message box.
    if (tellProblem) {
        tellProblem(text);
        return;
    }
    // Not modal: the sweep that finds a problem may run while the program
    // starts.
    auto* box = new QMessageBox(QMessageBox::Warning, L(46), QString::fromStdString(text),
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

void CReminderPP::WithdrawDueBalloon() {
    // The due-reminder balloon is the one with this title and the
    // exclamation; the today balloon shares the title but not the icon.
    std::string title = Lang(24);
    notify::WithdrawBalloons([&title](const notify::BalloonRequest& r) {
        return r.title == title && r.icon == notify::kBalloonIconWarning;
    });
}

void CReminderPP::TooltipTick() {
    // While the icon flashes, it belongs to the reminder announcement, so the usual picture and
    // tooltip are not put back.
    if (g_pauseBackground == 0 && !flash_->isActive()) {
        // Every tenth minute the icon is added anew (a panel that restarted
        // lost it); not on the first tick, right after it was added.
        host_.RefreshTrayIcon(tooltipTicks_ > 0 && tooltipTicks_ % 10 == 0);
    }
    ++tooltipTicks_;
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // Aims 300 ms past the next full minute, so the tooltip is refreshed just after the clock has
    // moved on. At 20 seconds past, the wait is 60300 - 20000 = 40300 ms. Taking the time anew at
    // each tick keeps delays from adding up.
    tooltip_->start(60300 - 1000 * tm.tm_sec);
}

} // namespace mornbell::reminders
