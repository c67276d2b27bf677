/*
 * Keeps the tray icon in step with the program's state and turns clicks on it into calls on the
 * main window and the ports. PrincipalState works out picture and tooltip afresh from the global
 * flags, and UpdateTrayIcon hands them to the tray; a timer repeats this for the tooltip's clock.
 * The lock animation and the shutdown picture take precedence: while either is on, UpdateTrayIcon
 * does nothing. AddPrincipal has to come first, because updates and the animation are ignored
 * until the icon was added.
 */
#include "core/ui/tray_icons.h"

#include "common/app_state.h"
#include "common/own_lines.h"
#include "common/root_values.h"
#include "common/settings_key.h"
#include "common/time_of_day.h"
#include "core/tray_tooltip.h"
#include "core/ui/property_application.h"
#include "core/ui/tray_menu.h"

#include <QCursor>
#include <QMenu>
#include <QTabWidget>
#include <QTimer>

#include <ctime>
#include <iterator>

namespace mornbell {
namespace {

// The clock in the tooltip is refreshed this often.
constexpr int kClockRefreshMs = 15000;

} // namespace

CTrayIcons::CTrayIcons(CPropertyAPPLICATION* window, platform::Tray& tray)
    : QObject(window), window_(window), tray_(tray) {}

CTrayIcons::~CTrayIcons() {
    // The tray would otherwise keep a pointer to this object after its end.
    tray_.SetPrincipalEvents(nullptr);
}

platform::TrayPrincipalState CTrayIcons::PrincipalState() const {
    platform::TrayPrincipalState state;
    if (shuttingDown_) {
        state.picture = platform::TrayPicture::ShuttingDown;
        state.tooltip = OwnText(kLineTrayShuttingDown);
        return state;
    }
    bool paused = g_pauseBackground != 0;
    bool offline = g_noInternet != 0;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    switch (ChoosePrincipalImage(g_showDateIcon != 0, paused, offline)) {
    case PrincipalImage::Date:
        state.picture = platform::TrayPicture::Date;
        break;
    case PrincipalImage::DateNoNet:
        state.picture = platform::TrayPicture::DateNoConnection;
        break;
    case PrincipalImage::Paused:
        state.picture = platform::TrayPicture::Paused;
        break;
    case PrincipalImage::NoConnection:
        state.picture = platform::TrayPicture::NoConnection;
        break;
    case PrincipalImage::ShuttingDown:
        state.picture = platform::TrayPicture::ShuttingDown;
        break;
    case PrincipalImage::Normal:
        state.picture = platform::TrayPicture::Normal;
        break;
    }
    state.day = local.tm_mday;
    state.paused = paused;
    state.tooltip = PrincipalTooltip().toStdString();
    return state;
}

QString CTrayIcons::PrincipalTooltip() const {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The tm fields count from other bases: tm_year 124 becomes 2024, tm_mon 0 becomes month 1,
    // and tm_wday 0, Sunday, becomes 1.
    TrayTooltipInput in = TooltipForDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                         local.tm_wday + 1, FormatTimeOfDay(0, 0, 0, true, false));
    in.noInternet = g_noInternet != 0;
    in.hideTime = RootNumber(kHideTimeInTooltipValue) != 0;
    in.productTitle = g_productTitle;
    return QString::fromStdString(BuildTrayTooltip(in));
}

void CTrayIcons::AddPrincipal() {
    // Has to be set before PrincipalState, which picks the picture by it.
    g_showDateIcon = RootNumber("_DONT_SHOW_TODAY_ON_TRAYICON") == 0;
    platform::TrayPrincipalState state = PrincipalState();
    // The loading text stays until the first UpdateTrayIcon that gets through.
    state.tooltip = OwnText(kLineTrayLoading);
    tray_.SetPrincipalEvents(this);
    tray_.ShowPrincipal(state);
    added_ = true;
    clock_ = new QTimer(this);
    connect(clock_, &QTimer::timeout, this, [this] { UpdateTrayIcon(false); });
    clock_->start(kClockRefreshMs);
}

void CTrayIcons::UpdateTrayIcon(bool recreate) {
    // animationStep_ is 0 or more while frames are playing; an update then would replace the
    // current frame.
    if (!added_ || shuttingDown_ || animationStep_ >= 0) {
        return;
    }
    tray_.ShowPrincipal(PrincipalState());
    if (recreate) {
        tray_.RecreatePrincipal();
    }
}

void CTrayIcons::SetShuttingDown() {
    shuttingDown_ = true;
    if (added_) {
        // The last picture wins over any attention the reminders asked for.
        tray_.SetAttention(platform::TrayAttention::None, "");
        // Called directly, since UpdateTrayIcon returns at once when shuttingDown_ is set.
        tray_.ShowPrincipal(PrincipalState());
    }
}

void CTrayIcons::RemoveAll() {
    if (clock_) {
        // A further tick would show the icon again after it was hidden.
        clock_->stop();
    }
    tray_.HidePrincipal();
    tray_.HideMail();
}

void CTrayIcons::PrincipalLeftClick() {
    const ShellPorts& ports = window_->Ports();
    ports.lock.RestartTimer();
    if (window_->isVisible()) {
        window_->raise();
        window_->activateWindow();
    }
    if (ports.reminders.StopFlashing()) {
        UpdateTrayIcon(false);
    }
    if (!window_->ShowMain()) {
        return;
    }
    int tab = window_->Tabs()->currentIndex();
    // Asked before the fixed numbers, so a plugin's page is treated as one whatever its position.
    if (window_->IsPluginTab(tab)) {
        ports.plugins.PageActivated(tab);
    } else if (tab == 0) {
        ports.reminders.FocusList();
    } else if (tab == 1) {
        ports.mail.MailTabShown();
    }
    ports.reminders.PageShown();
}

void CTrayIcons::PlayLockAnimation() {
    if (!added_ || shuttingDown_) {
        return;
    }
    animationStep_ = 0;
    NextAnimationFrame();
}

void CTrayIcons::NextAnimationFrame() {
    struct Frame {
        platform::TrayPicture picture;
        int ms;
    };
    // The five frames last 900 + 500 + 900 + 500 + 900 = 3700 ms in all.
    static constexpr Frame kFrames[] = {
        {platform::TrayPicture::Locked, 900}, {platform::TrayPicture::LockOpen, 500},
        {platform::TrayPicture::Locked, 900}, {platform::TrayPicture::LockOpen, 500},
        {platform::TrayPicture::Locked, 900},
    };
    if (shuttingDown_ || animationStep_ >= static_cast<int>(std::size(kFrames))) {
        // Must be -1 before the update, or UpdateTrayIcon would return early. During a shutdown it
        // still does, and the shutdown picture stays.
        animationStep_ = -1;
        UpdateTrayIcon(false);
        return;
    }
    platform::TrayPrincipalState state;
    state.picture = kFrames[animationStep_].picture;
    tray_.ShowPrincipal(state);
    int ms = kFrames[animationStep_].ms;
    ++animationStep_;
    // With this object as context, Qt drops a pending call when the object is destroyed.
    QTimer::singleShot(ms, this, [this] { NextAnimationFrame(); });
}

void CTrayIcons::PrincipalDoubleClick() {
    if (window_->isVisible()) {
        window_->HideToTray();
    }
}

QMenu* CTrayIcons::OpenTrayMenu() {
    QMenu* menu = BuildTrayMenu(*this);
    // popup() returns at once, so the caller receives the menu while it is still open.
    menu->popup(QCursor::pos());
    return menu;
}

void CTrayIcons::ShowFromSecondCopy() {
    if (!window_->ShowMain()) {
        return;
    }
    UpdateTrayIcon(true);
    window_->Tabs()->setCurrentIndex(0);
}

} // namespace mornbell
