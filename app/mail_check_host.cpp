/*
 * Carries the mail check thread's questions and requests to the windows. Answers are pushed ahead
 * of time: Update() runs on the window's visibility and tab signals and stores two atomics, which
 * the check thread reads without touching a widget. Requests go the other way as closures posted
 * through bridge_, holding QPointer copies that are tested when they run, since the window or icon
 * may be gone by then. Sounds and balloons skip the bridge and go straight to their process-wide
 * services.
 */
#include "app/mail_check_host.h"

#include "common/ui_bridge.h"
#include "core/ui/property_application.h"
#include "mail/mail_account.h"
#include "mail/message_lists.h"
#include "mail/ui/mail_tray_icon.h"
#include "notify/balloon_queue.h"
#include "platform/sound.h"
#include "platform/ui/desktop_open.h"

#include <QTabWidget>

namespace mornbell::app {

QtMailCheckHost::QtMailCheckHost(CPropertyAPPLICATION& window, mail::CMailTrayIcon& icon,
                                 UiBridge& bridge)
    : window_(&window), icon_(&icon), bridge_(bridge) {
    // These connections last as long as the window and capture this, so the host must outlive the
    // window. Program sees to that by resetting window_ while it still holds mailHost_.
    QObject::connect(&window, &CPropertyAPPLICATION::visibilityChanged, &window,
                     [this] { Update(); });
    QObject::connect(window.Tabs(), &QTabWidget::currentChanged, &window, [this] { Update(); });
    Update();
}

void QtMailCheckHost::Update() {
    bool shown = window_ && window_->ShownToUser();
    windowVisible_ = shown;
    // Index 1 is the mail page's place in Program::BuildPages(); RestoreMailTab() relies on the
    // same number.
    mailPageVisible_ = shown && window_->Tabs()->currentIndex() == 1;
}

void QtMailCheckHost::RestoreMailTab() {
    bridge_.post([w = window_] {
        if (w) {
            w->ShowOnTab(1);
        }
    });
}

void QtMailCheckHost::Beep() {
    platform::ProcessSound().Beep();
}

void QtMailCheckHost::PlayWave(const std::string& path) {
    platform::ProcessSound().PlayFile(path);
}

void QtMailCheckHost::StartReader(const std::string& path, const std::string& parameters) {
    if (path.empty()) {
        return;
    }
    bridge_.post([path, parameters, w = window_] {
        platform::StartOrExplain(path, parameters, w && w->isVisible() ? w.data() : nullptr);
    });
}

void QtMailCheckHost::ShowMailIcon(const std::string& tooltip) {
    bridge_.post([icon = icon_, tooltip] {
        if (icon) {
            icon->Show(tooltip);
        }
    });
}

void QtMailCheckHost::QueueBalloon(const mail::MailAccount& account, const std::string& title,
                                   const std::string& text, unsigned durationMs) {
    // A desktop notification of a later check of this account replaces
    // this one's.
    notify::BalloonOrigin origin;
    origin.kind = notify::BalloonOrigin::Kind::Mail;
    origin.key = "mail:" + mail::MailboxIdentity(account);
    origin.accountColours = true;
    origin.background = account.m_crBackground;
    origin.foreground = account.m_crText;
    origin.unread = mail::ProcessMessageLists().TotalsOf(mail::MailboxIdentity(account)).unread;
    notify::QueueBalloon(title, text, true, {0, 0}, durationMs, notify::kBalloonIconInformation,
                         0x400 | 0x800 | 0x1000, "", origin);
}

} // namespace mornbell::app
