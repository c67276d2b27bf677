/*
 * Connects the mail check thread with the window, the tray icon and the sound output.
 * StartMailCheckThread loads the accounts, builds the host and the checker, and hands the thread
 * to the window, which waits for it at shutdown. What the checker asks of widgets travels through
 * the bridge to the UI thread, while two atomic flags carry the window's state the other way.
 */
#include "core/ui/mail_check_host.h"

#include "common/ui/qt_ui_bridge.h"
#include "core/icon_table.h"
#include "core/ui/app_icons.h"
#include "core/ui/property_application.h"
#include "core/ui/tray_icons.h"
#include "mail/mail_account.h"
#include "notify/balloon_queue.h"
#include "platform/sound.h"

#include <QPointer>
#include <QProcess>
#include <QTabWidget>

#include <atomic>

namespace mornbell {

namespace {

// The check thread's view of the windows. Every call that touches a widget
// is posted to the UI thread; the visibility flags are kept up to date by
// the UI thread itself.
class QtMailCheckHost : public mail::MailCheckHost {
public:
    QtMailCheckHost(CPropertyAPPLICATION* window, CTrayIcons* tray, QtUiBridge& bridge)
        : window_(window), tray_(tray), bridge_(bridge) {}

    bool MailPageVisible() override { return mailPageVisible.load(); }
    bool MainWindowVisible() override { return windowVisible.load(); }
    void RestoreMailTab() override {
        // The lambda holds a copy of the QPointer and tests it only on the UI thread, because the
        // window may be gone by the time the posted call runs.
        bridge_.post([w = window_] {
            if (w) {
                w->ShowOnTab(1);
            }
        });
    }
    void Beep() override { platform::ProcessSound().Beep(); }
    void PlayWave(const std::string& path) override { platform::ProcessSound().PlayFile(path); }
    void StartReader(const std::string& path, const std::string& parameters) override {
        if (path.empty()) {
            return;
        }
        // Both strings are captured by value, as the call runs after this method has returned.
        // splitCommand keeps quoted words together: -f "my box" gives the two arguments -f and my
        // box.
        bridge_.post([path, parameters] {
            QProcess::startDetached(QString::fromStdString(path),
                                    QProcess::splitCommand(QString::fromStdString(parameters)));
        });
    }
    void ShowMailIcon(const std::string& tooltip) override {
        bridge_.post([t = tray_, tooltip] {
            if (t) {
                t->ShowMailIcon(ProductIcon(kIconTabMail), QString::fromStdString(tooltip));
            }
        });
    }
    void QueueBalloon(const std::string& title, const std::string& text,
                      unsigned durationMs) override {
        // The namespace must be spelled out: inside the class the bare name finds this method and
        // hides the free function.
        mornbell::QueueBalloon(title, text, true, {0, 0}, durationMs, kBalloonIconInformation,
                               0x400 | 0x800 | 0x1000);
    }

    std::atomic<bool> mailPageVisible{false};
    std::atomic<bool> windowVisible{false};

private:
    QPointer<CPropertyAPPLICATION> window_;
    QPointer<CTrayIcons> tray_;
    QtUiBridge& bridge_;
};

// The auto-responder and forwarding are not built yet.
class NoMailActionsYet final : public mail::MailActions {
public:
    void QueueForwarding(const mail::MessageRecord&) override {}
    void FilterReply(const mail::MessageRecord&, int) override {}
    void AutoRespond(const mail::MessageRecord&, int) override {}
};

} // namespace

void StartMailCheckThread(CPropertyAPPLICATION* window, CTrayIcons* tray, QtUiBridge& bridge,
                          const std::string& dataFolder) {
    mail::ProcessMailAccounts().Load();
    auto host = std::make_shared<QtMailCheckHost>(window, tray, bridge);
    auto update = [window, host] {
        host->windowVisible = window->isVisible();
        // Index 1 is the mail page because main adds it second; RestoreMailTab depends on the same
        // number.
        host->mailPageVisible = window->isVisible() && window->Tabs()->currentIndex() == 1;
    };
    QObject::connect(window->Tabs(), &QTabWidget::currentChanged, window, update);
    // The signal reports only changes, so the first values are set by hand before the thread
    // starts.
    update();
    auto actions = std::make_shared<NoMailActionsYet>();
    auto checker = std::make_shared<mail::MailChecker>(*host, bridge, *actions, dataFolder);
    // The checker is given the host and the actions as plain references. The lambda therefore
    // captures all three shared pointers, which keeps them alive for as long as the thread may
    // run.
    window->AdoptWorker(
        std::make_unique<BoundedThread>([host, actions, checker] { checker->Run(); }), 7000);
}

} // namespace mornbell
