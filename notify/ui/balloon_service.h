#pragma once

#include "notify/balloon_request.h"

#include <functional>

class QWidget;

namespace mornbell::platform {
class Tray;
}

namespace mornbell::notify {

class CBalloonWindow;
class DesktopNotices;

// The tray whose principal icon the balloons point at.
void RegisterBalloonTray(const platform::Tray* tray);

// Where balloons go instead when the user's choice says so; nullptr: always
// the balloon window.
void RegisterDesktopNotices(DesktopNotices* notices);

// The principal icon's place on the screen: true when the desktop reported
// it; otherwise false with the bottom right corner of the primary screen.
bool LocateTrayIcon(BalloonPoint& point);

// Shows the next queued balloon when its turn has come (every two seconds):
// in the balloon window, or as a desktop notification where the user chose
// that and the desktop shows it.
void ServeBalloonQueue(QWidget* owner);

// Drops the queued balloons that `match` picks and closes those shown, as
// balloons or as desktop notifications.
void WithdrawBalloons(const std::function<bool(const BalloonRequest&)>& match);

// Creates and shows one balloon at once; nullptr when it cannot be shown.
CBalloonWindow* ShowBalloon(const BalloonRequest& request, QWidget* owner);

} // namespace mornbell::notify
