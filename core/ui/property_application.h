#pragma once

#include "common/bounded_thread.h"
#include "core/shell_ports.h"

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QPushButton;
class QTabWidget;
class QTimer;

namespace mornbell {

class MultiRowTabBar;

// The main window: a tabbed sheet holding the built-in pages and one page per
// plug-in, with four buttons below. It normally lives hidden in the tray. It
// owns the long-lived worker threads and ends them, within their time
// limits, when it goes away.
class CPropertyAPPLICATION : public QWidget {
    Q_OBJECT
public:
    enum ButtonId { kButtonHide = 1, kButtonExit = 2, kButtonTip = 3, kButtonHelp = 9 };
    static constexpr int kFirstPluginTab = 5;

    CPropertyAPPLICATION(const QString& title, ShellPorts ports, QWidget* parent = nullptr);

    const ShellPorts& Ports() const { return ports_; }
    ~CPropertyAPPLICATION() override;

    void AddPage(QWidget* page, const QString& caption, const QIcon& icon = QIcon());
    void SetMultilineTabs(bool multiline);
    bool MultilineTabs() const { return multiBar_ != nullptr; }
    MultiRowTabBar* MultiRowBar() const { return multiBar_; }
    QTabWidget* Tabs() const { return tabs_; }
    QPushButton* Button(ButtonId id) const;

    struct InitOptions {
        bool trayAvailable = true;
        std::string helpFile;
        bool startTimers = true;
    };
    // The rest of the window's start: settings, the pop-up killer's key, the
    // timers, hiding into the tray and the deferred start-up work. False when
    // the WindowsToKill key cannot be made (the window then stays visible).
    bool Initialise(const InitOptions& options);

    // Brings the window up on the given tab (a second start, a tray click).
    // False when the lock kept it shut; the tab is then left alone.
    bool ShowOnTab(int index);
    // Brings the window up on the tab it shows. Every show passes here: a
    // window out of sight, or covered by the locked panel, asks the lock
    // first. False when the lock kept it shut.
    bool ShowMain();
    // The lock hides the window (the tray menu's lock, a locked session).
    void LockAway();
    // The lock closed without hiding the window (the inactivity period):
    // a window out of sight is covered until the lock lets the user in.
    void LockEngaged();
    // The panel over the tabs while the window is in sight but locked (no
    // tray, or restored by the desktop from its minimised state).
    bool Covered() const { return covered_; }
    QWidget* LockedPanel() const { return lockedPanel_; }
    // Into the tray (button 1, the close box, the tray menu, a double click).
    // Without a tray the window is minimised instead, so that it stays
    // reachable.
    void HideToTray();
    // Exit with its confirmation (flag DONT_SHOW_exit_1 for the button,
    // DONT_SHOW_exit_2 for the tray menu). True when the window is closing.
    bool RequestExit(const std::string& confirmationFlag);
    void ShowHelp();
    void ShowTip();
    bool TrayAvailable() const { return trayAvailable_; }
    bool IsPluginTab(int index) const { return index >= kFirstPluginTab; }
    // Shown, hidden and not minimised: what the workers ask.
    bool ShownToUser() const { return isVisible() && !isMinimized(); }

    // A worker thread that shutdown waits for at most `waitMs`.
    void AdoptWorker(std::unique_ptr<BoundedThread> thread, int waitMs);

    // Sets the stop flag and waits for the workers in adoption order.
    void StopWorkers();

signals:
    // Exit was confirmed: the tray shows "Shutting down..." before the end.
    void exitConfirmed();
    void closed();
    // Shown, hidden, minimised or restored.
    void visibilityChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QPushButton* MakeButton(int captionLine, int icon, bool centred);
    void ShowCloseBoxInfo();
    void Cover();
    void Uncover();
    void UnlockFromPanel();

    struct Worker {
        std::unique_ptr<BoundedThread> thread;
        int waitMs;
    };
    ShellPorts ports_;
    QTabWidget* tabs_;
    QWidget* lockedPanel_ = nullptr;
    MultiRowTabBar* multiBar_ = nullptr;
    QPushButton* hide_ = nullptr;
    QPushButton* exit_ = nullptr;
    QPushButton* tip_ = nullptr;
    QPushButton* help_ = nullptr;
    QTimer* periodicTimer_ = nullptr;
    std::vector<QIcon> tabIcons_;
    std::vector<Worker> workers_;
    std::string helpFile_;
    bool showTabIcons_ = true;
    bool trayAvailable_ = true;
    bool exiting_ = false;
    bool stopped_ = false;
    bool covered_ = false;
};

} // namespace mornbell
