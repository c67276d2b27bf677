#pragma once

#include "common/bounded_thread.h"
#include "common/ui_bridge.h"
#include "platform/foreign_windows.h"
#include "popupkiller/killer_engine.h"

#include <QObject>

#include <functional>
#include <memory>

namespace mornbell::popupkiller {

// The window killer as the program holds it: the engine with its own
// connection to the window system, and what the pages need of it. Without
// an X display there is no engine; the pages then say so.
class PopupKiller : public QObject {
    Q_OBJECT
public:
    using WindowsFactory = std::function<std::unique_ptr<platform::ForeignWindows>()>;

    // `open` makes a fresh connection (one for the engine thread, one per
    // use on the UI thread).
    PopupKiller(platform::DisplayKind display, WindowsFactory open, UiBridge& bridge);
    ~PopupKiller() override;

    platform::DisplayKind Display() const { return display_; }
    bool Available() const { return room_ != nullptr; }

    // The engine's thread; null when there is no engine.
    std::unique_ptr<BoundedThread> Start(long howOften, bool enabled);
    // Ends the engine's current wait (the stop flag is set).
    void Wake();

    bool KillAllMode() const;
    void SetKillAllMode(bool on);
    void SetEnabled(bool on);
    void SetInterval(long howOften);
    void ReloadClasses();
    // The kill list or the exemptions changed: the engine reads them at its
    // next pass, and the tab shows the list again.
    void ReloadList();
    std::vector<ClosedWindow> RecentClosed() const;
    // Another program changed the settings: the switch, the interval, the
    // browsers and the exemptions are read again.
    void ReadSettingsAgain();

    // A connection for one scan or capture on the UI thread; null without
    // a display.
    std::unique_ptr<platform::ForeignWindows> OpenWindows() const;

signals:
    void windowClosed();
    void listChanged();
    void settingsRead();

private:
    struct Room; // what the thread uses, alive until the thread ends
    platform::DisplayKind display_;
    WindowsFactory open_;
    std::shared_ptr<Room> room_;
};

} // namespace mornbell::popupkiller
