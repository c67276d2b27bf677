/*
 * Ties the window killer's engine to the UI side. The constructor puts the connection, the waiter
 * and the engine into one shared Room, Start gives the thread its own share of it, and the setters
 * pass values on to the engine. Without a display or a connection the Room stays null: the setters
 * then leave the engine out and the queries return empty results.
 */
#include "popupkiller/ui/popup_killer.h"

#include "common/settings_key.h"
#include "platform/sound.h"

#include <QCoreApplication>
#include <QPointer>

namespace mornbell::popupkiller {

// Members are destroyed in reverse order, so the engine goes before the connection and the waiter
// it refers to.
struct PopupKiller::Room {
    std::unique_ptr<platform::ForeignWindows> windows;
    ThreadStepWaiter waiter;
    std::unique_ptr<KillerEngine> engine;
};

PopupKiller::PopupKiller(platform::DisplayKind display, WindowsFactory open, UiBridge& bridge)
    : display_(display), open_(std::move(open)) {
    if (display_ == platform::DisplayKind::None || !open_) {
        return;
    }
    auto room = std::make_shared<Room>();
    room->windows = open_();
    if (!room->windows) {
        display_ = platform::DisplayKind::None;
        return;
    }
    QPointer<PopupKiller> self(this);
    // The callback runs on the engine thread, so it only queues a call to the application object's
    // thread. The pointer is tested there, and a call that arrives after this object is gone emits
    // nothing.
    KillerEngine::Parts parts{*room->windows, room->waiter, bridge, platform::ProcessSound(),
                              [self] {
                                  QMetaObject::invokeMethod(
                                      QCoreApplication::instance(),
                                      [self] {
                                          if (self) {
                                              emit self->windowClosed();
                                          }
                                      },
                                      Qt::QueuedConnection);
                              }};
    room->engine = std::make_unique<KillerEngine>(std::move(parts));
    room_ = std::move(room);
}

PopupKiller::~PopupKiller() = default;

std::unique_ptr<BoundedThread> PopupKiller::Start(long howOften, bool enabled) {
    if (!room_) {
        return nullptr;
    }
    room_->engine->Start(howOften, enabled);
    // The captured copy keeps the Room alive until the thread function is released, even if this
    // object is destroyed earlier.
    return std::make_unique<BoundedThread>([room = room_] { room->engine->Run(); });
}

void PopupKiller::Wake() {
    if (room_) {
        room_->waiter.Wake();
    }
}

bool PopupKiller::KillAllMode() const {
    // A mode that is requested but not yet active counts as on.
    return room_ && room_->engine->Mode() != popupkiller::KillAllMode::Off;
}

void PopupKiller::SetKillAllMode(bool on) {
    if (room_) {
        room_->engine->SetKillAll(on);
    }
}

void PopupKiller::SetEnabled(bool on) {
    if (room_) {
        room_->engine->SetEnabled(on);
    }
}

void PopupKiller::SetInterval(long howOften) {
    if (room_) {
        room_->engine->SetInterval(howOften);
    }
}

void PopupKiller::ReloadClasses() {
    if (room_) {
        room_->engine->ReloadClasses();
    }
}

void PopupKiller::ReloadList() {
    if (room_) {
        room_->engine->ReloadList();
    }
    // Sent without an engine too, since the page edits the stored list either way.
    emit listChanged();
}

void PopupKiller::ReadSettingsAgain() {
    CSettingsKey key;
    // Open does not create the key: if it is missing, the engine keeps its present switch and
    // interval.
    if (room_ && key.Open(Hive::CurrentUser, kWindowsToKillKey)) {
        room_->engine->SetEnabled(key.Number("ENABLED") != 0);
        room_->engine->SetInterval(key.Number("HOW_OFTEN"));
        room_->engine->ReloadClasses();
    }
    ReloadList();
    emit settingsRead();
}

std::vector<ClosedWindow> PopupKiller::RecentClosed() const {
    return room_ ? room_->engine->RecentClosed() : std::vector<ClosedWindow>{};
}

std::unique_ptr<platform::ForeignWindows> PopupKiller::OpenWindows() const {
    if (display_ == platform::DisplayKind::None || !open_) {
        return nullptr;
    }
    return open_();
}

} // namespace mornbell::popupkiller
