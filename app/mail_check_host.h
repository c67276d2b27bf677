#pragma once

#include "mail/mail_check.h"

#include <QPointer>

#include <atomic>
#include <functional>

namespace mornbell {

class CPropertyAPPLICATION;
class UiBridge;

namespace mail {
class CMailTrayIcon;
}

namespace app {

// The check thread's view of the windows. Every call that touches a widget
// is posted to the UI thread. What the thread asks of the window (is it
// shown, on the e-mail tab?) is pushed by the UI thread on every show, hide,
// minimise and tab change.
class QtMailCheckHost final : public mail::MailCheckHost {
public:
    QtMailCheckHost(CPropertyAPPLICATION& window, mail::CMailTrayIcon& icon, UiBridge& bridge);

    bool MailPageVisible() override { return mailPageVisible_.load(); }
    bool MainWindowVisible() override { return windowVisible_.load(); }
    void RestoreMailTab() override;
    void Beep() override;
    void PlayWave(const std::string& path) override;
    void StartReader(const std::string& path, const std::string& parameters) override;
    void ShowMailIcon(const std::string& tooltip) override;
    void QueueBalloon(const mail::MailAccount& account, const std::string& title,
                      const std::string& text, unsigned durationMs) override;
    void AnnounceByCharacter() override {
        if (announceByCharacter) {
            announceByCharacter();
        }
    }
    // Set before the check thread starts.
    std::function<void()> announceByCharacter;

private:
    // On the UI thread.
    void Update();

    QPointer<CPropertyAPPLICATION> window_;
    QPointer<mail::CMailTrayIcon> icon_;
    UiBridge& bridge_;
    std::atomic<bool> mailPageVisible_{false};
    std::atomic<bool> windowVisible_{false};
};

} // namespace app
} // namespace mornbell
