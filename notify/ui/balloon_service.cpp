/*
 * Takes balloon requests from the process-wide queue to the screen. ServeBalloonQueue asks the
 * queue for a due request and either hands it to the registered desktop notices or opens a balloon
 * window, which aims at the tray icon when the request names no point of its own. The registered
 * tray and notices are plain pointers not owned here, so they must outlive their use.
 */
#include "notify/ui/balloon_service.h"

#include "platform/tray.h"

#include "common/app_state.h"
#include "notify/balloon_geometry.h"
#include "notify/balloon_queue.h"
#include "notify/desktop_notices.h"
#include "notify/ui/balloon_window.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <ctime>

namespace mornbell::notify {
namespace {

// Set once by the program before the first balloon; read on the UI thread.
const platform::Tray* g_tray = nullptr;
DesktopNotices* g_notices = nullptr;

// QRect::right() is left + width - 1, while BalloonRect's edges are exclusive: a screen of 1024 by
// 768 at the origin becomes {0, 0, 1024, 768}.
BalloonRect ToRect(const QRect& r) {
    return {r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

} // namespace

void RegisterBalloonTray(const platform::Tray* tray) {
    g_tray = tray;
}

void RegisterDesktopNotices(DesktopNotices* notices) {
    g_notices = notices;
}

bool LocateTrayIcon(BalloonPoint& point) {
    QScreen* primary = QGuiApplication::primaryScreen();
    QRect screen = primary ? primary->geometry() : QRect(0, 0, 1024, 768);
    platform::TrayRect place;
    if (g_tray != nullptr && g_tray->PrincipalGeometry(place)) {
        QRect icon(place.x, place.y, place.width, place.height);
        {
            // The icon may sit on a secondary screen; if its centre lies on none, the primary
            // screen stays.
            if (QScreen* s = QGuiApplication::screenAt(icon.center())) {
                screen = s->geometry();
            }
            point = AnchorForIcon(ToRect(icon), ToRect(screen));
            return true;
        }
    }
    point = FallbackTrayAnchor(ToRect(screen));
    return false;
}

void ServeBalloonQueue(QWidget* owner) {
    auto request = ProcessBalloonQueue().Serve(static_cast<int64_t>(std::time(nullptr)),
                                               g_mailCheckRunning.load() != 0);
    if (!request) {
        return;
    }
    bool trayAvailable = g_tray != nullptr && g_tray->Available();
    if (g_notices != nullptr && g_notices->Wants(*request, trayAvailable)) {
        // The service shows it beside any other: the next request need not
        // wait for this one's time.
        ProcessBalloonQueue().AllowNext(static_cast<int64_t>(std::time(nullptr)));
        // If the owner is destroyed before the callback runs, this reads null and the balloon
        // opens without a parent.
        QPointer<QWidget> window(owner);
        g_notices->Deliver(*request, [window](const BalloonRequest& r) {
            // Not shown there: the balloon after all, with its own time.
            ProcessBalloonQueue().AllowNext(static_cast<int64_t>(std::time(nullptr)) +
                                            r.durationMs / 1000);
            ShowBalloon(r, window.data());
        });
        return;
    }
    ShowBalloon(*request, owner);
}

void WithdrawBalloons(const std::function<bool(const BalloonRequest&)>& match) {
    ProcessBalloonQueue().Withdraw(match);
    if (g_notices != nullptr) {
        g_notices->Withdraw(match);
    }
    // Balloon windows are found among the application's top-level widgets, so no list of open ones
    // is kept.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* balloon = qobject_cast<CBalloonWindow*>(w);
        if (balloon != nullptr && balloon->isVisible() && match(balloon->Request())) {
            balloon->Withdraw();
        }
    }
}

CBalloonWindow* ShowBalloon(const BalloonRequest& request, QWidget* owner) {
    BalloonPoint anchor = request.anchor;
    // Both outcomes of LocateTrayIcon fill the anchor, so its result is not needed.
    if (request.AnchorsAtTrayIcon()) {
        LocateTrayIcon(anchor);
    }
    auto* balloon = new CBalloonWindow(request, owner);
    balloon->ShowAt(anchor);
    return balloon;
}

} // namespace mornbell::notify
