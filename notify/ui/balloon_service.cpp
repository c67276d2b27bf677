#include "notify/ui/balloon_service.h"

#include "platform/tray.h"

#include "common/app_state.h"
#include "notify/balloon_geometry.h"
#include "notify/balloon_queue.h"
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

BalloonRect ToRect(const QRect& r) {
    return {r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

} // namespace

void RegisterBalloonTray(const platform::Tray* tray) {
    g_tray = tray;
}

bool LocateTrayIcon(BalloonPoint& point) {
    QScreen* primary = QGuiApplication::primaryScreen();
    QRect screen = primary ? primary->geometry() : QRect(0, 0, 1024, 768);
    platform::TrayRect place;
    if (g_tray != nullptr && g_tray->PrincipalGeometry(place)) {
        QRect icon(place.x, place.y, place.width, place.height);
        {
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
    if (request) {
        ShowBalloon(*request, owner);
    }
}

void WithdrawBalloons(const std::function<bool(const BalloonRequest&)>& match) {
    ProcessBalloonQueue().Withdraw(match);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* balloon = qobject_cast<CBalloonWindow*>(w);
        if (balloon != nullptr && balloon->isVisible() && match(balloon->Request())) {
            balloon->Withdraw();
        }
    }
}

CBalloonWindow* ShowBalloon(const BalloonRequest& request, QWidget* owner) {
    BalloonPoint anchor = request.anchor;
    if (request.AnchorsAtTrayIcon()) {
        LocateTrayIcon(anchor);
    }
    auto* balloon = new CBalloonWindow(request, owner);
    balloon->ShowAt(anchor);
    return balloon;
}

} // namespace mornbell::notify
