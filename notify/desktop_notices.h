#pragma once

#include "notify/balloon_request.h"
#include "platform/desktop_notifier.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mornbell::notify {

// The stored choice; an absent or unknown value reads as DesktopWithoutTray.
inline constexpr const char* kBalloonDeliveryValue = "_SETUP_OGOLNE_BALLOON_iDesktopNotify";
BalloonDelivery ReadBalloonDelivery();
void WriteBalloonDelivery(BalloonDelivery delivery);

// Whether that choice sends balloons to the desktop's notification service.
bool DeliversToDesktop(BalloonDelivery delivery, bool trayAvailable);

// A balloon text as a notification body: as it is, or with &, < and >
// escaped for a service that reads the body as markup.
std::string NoticeBody(const std::string& text, bool markup);

// The balloons that go to the desktop's notification service instead of
// the balloon window: what each one becomes there, which earlier one it
// replaces, and what the user's choice of an action does. A notification
// that the service does not show goes back to the balloon window.
class DesktopNotices final : private platform::DesktopNoticeEvents {
public:
    struct Hooks {
        // The user chose "Read" on a mail notification.
        std::function<void()> readMail;
        // The picture of a mail account (its colours and unread count); may
        // be empty.
        std::function<platform::NoticeImage(const BalloonOrigin&)> accountIcon;
    };
    DesktopNotices(platform::DesktopNotifier& notifier, Hooks hooks);
    ~DesktopNotices() override;
    DesktopNotices(const DesktopNotices&) = delete;
    DesktopNotices& operator=(const DesktopNotices&) = delete;

    // The request goes to the service: the choice says so and a service is
    // there to show it.
    bool Wants(const BalloonRequest& request, bool trayAvailable);

    // Sends the request; `fallback` gets it back when the service did not
    // show it.
    void Deliver(const BalloonRequest& request,
                 std::function<void(const BalloonRequest&)> fallback);

    // Closes the notifications whose request `match` picks.
    void Withdraw(const std::function<bool(const BalloonRequest&)>& match);

    // The notification a request becomes for a service with these
    // capabilities (no replacement yet).
    platform::DesktopNotice Build(const BalloonRequest& request,
                                  const std::vector<std::string>& capabilities) const;

    // How many of the program's notifications the service shows.
    size_t Shown() const { return shown_.size(); }

private:
    void ActionInvoked(uint32_t id, const std::string& key) override;
    void Closed(uint32_t id) override;
    void Forget(uint32_t id);

    platform::DesktopNotifier& notifier_;
    Hooks hooks_;
    std::map<uint32_t, BalloonRequest> shown_;
    std::map<std::string, uint32_t> byKey_;
    // Answers of the service that come after the end are dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace mornbell::notify
