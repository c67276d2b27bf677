#pragma once

#include "common/folder_journal.h"
#include "common/time_of_day.h"
#include "reminders/reminder_engine.h"
#include "reminders/reminder_view.h"
#include "reminders/ui/reminder_page_host.h"

#include <QIcon>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;

namespace mornbell::platform {
class ClockChangeWatch;
class Tray;
} // namespace mornbell::platform

class QTreeWidgetItem;

namespace mornbell::reminders {

// The reminder tab: the list of events and due reminders, its buttons, and
// the reminder engine with its timers and the principal tray icon's
// attention states (the page is the only writer of the attention).
class CReminderPP : public QWidget, private ReminderEngineHost {
    Q_OBJECT
public:
    struct Options {
        ReminderFolders folders;
        Clock clock = SystemClock();
        std::unique_ptr<platform::ClockChangeWatch> clockWatch; // null: the system's
        std::unique_ptr<FolderJournal> folderJournal;           // null: the system's
        bool startTimers = true;
    };
    CReminderPP(Options options, ReminderPageHost& host, platform::Tray& tray,
                QWidget* parent = nullptr);
    ~CReminderPP() override;

    // Refresh (optionally), view, sort and list.
    void FillList(bool refresh);
    void RefreshSortFill();
    void AddEvent(const std::string& presetTitle = "", const std::string& presetText = "");
    void EditSelected();
    void DeleteSelected();
    void DismissSelected();
    void DismissAll();
    void SetView(int view);

    ReminderEngine& Engine() { return *engine_; }
    QTreeWidget* List() const { return list_; }
    QComboBox* ViewList() const { return view_; }
    QPushButton* AddButton() const { return add_; }
    QPushButton* EditButton() const { return edit_; }
    QPushButton* DeleteButton() const { return delete_; }
    QPushButton* DismissButton() const { return dismiss_; }
    QLabel* TimeLeft() const { return timeLeft_; }
    const std::vector<ReminderItem>& Shown() const { return shown_; }
    bool Flashing() const;

    // What the shell asks of the reminders.
    // True when the icon was flashing for today's reminders.
    bool StopFlashing();
    bool Pending() const;
    void FocusList();
    // The window came up through the tray.
    void PageShown();

    // For tests: what the editor and the boxes answer without being shown.
    std::function<int(QDialog&)> runDialog;
    std::function<bool(const std::string& text, const std::string& caption)> askYesNo;
    std::function<void(const std::string& text)> tellProblem;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // ReminderEngineHost
    void StartFlashTimer() override;
    void StopFlashTimer() override;
    void StartTodayTimer() override;
    void StopTodayTimer() override;
    void StartRecheck(int slot, long milliseconds) override;
    void KillRecheck(int slot) override;
    void SetTrayPicture(TrayPicture picture, const std::string& tip) override;
    void RestoreTrayIcon() override;
    void PlayWaveFile(const std::string& path) override;
    void Tone(int hertz, int milliseconds) override;
    void ShowBalloon(const std::string& title, const std::string& text, bool warning,
                     int durationMs) override;
    bool PageVisible() override;
    void RunPopup() override;
    void AnnounceReminders() override;
    void ForwardDueReminder(const std::string& path, int kind) override;
    void WithdrawDueBalloon() override;
    void ShowProblem(const std::string& text) override;

    void BuildControls();
    void SelectionChanged();
    void Activated();
    int RunDialog(QDialog& dialog);
    const ReminderItem* Selected() const;
    void TooltipTick();
    void ShowPreview(const ReminderItem& row);
    void SaveColumns();
    // What one list row shows: its picture and its texts.
    struct RowCells {
        int iconSlot = 0;
        bool bold = false;
        std::array<QString, 6> texts; // columns 1 to 6
        bool operator==(const RowCells&) const = default;
    };
    void ShowCells(QTreeWidgetItem* row, const RowCells& cells);
    const QIcon& IconOf(int slot);

    Options options_;
    ReminderPageHost& host_;
    platform::Tray& tray_;
    std::unique_ptr<ReminderEngine> engine_;
    SortState sort_;
    int viewType_ = 0;
    std::vector<ReminderItem> shown_;
    std::vector<RowCells> cells_; // what the list's rows show, row by row
    // What cells_ were made with; a change rebuilds every row's cells.
    ClockForm cellsForm_;
    QString cellsAllDay_;
    bool rebuildAllRows_ = true;
    std::map<int, QIcon> icons_; // painted once per slot
    QTreeWidget* list_ = nullptr;
    QComboBox* view_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* edit_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* dismiss_ = nullptr;
    QPushButton* calendar_ = nullptr;
    QLabel* timeLeft_ = nullptr;
    QTimer* flash_ = nullptr;
    QTimer* today_ = nullptr;
    QTimer* midnight_ = nullptr;
    QTimer* tooltip_ = nullptr;
    QTimer* resume_ = nullptr;
    std::array<QTimer*, kRecheckSlots> rechecks_{};
    int tooltipTicks_ = 0;
    bool fitColumns_ = false; // no remembered widths: fit the first rows
};

} // namespace mornbell::reminders
