/*
 * Shows balloon requests as notifications of the desktop's service and follows them until they are
 * gone. A request is first tested against the delivery choice, then translated to what the service
 * can display and sent; the id arrives later in a callback, which records the request or hands it
 * to the fallback. Two maps share the state, one from id to request and one from key to id, and
 * they must be changed together. Clicks and closings come back as events by id and clear both.
 */
#include "notify/desktop_notices.h"

#include "common/app_state.h"
#include "common/language_table.h"
#include "common/own_lines.h"
#include "common/settings_key.h"

#include <algorithm>
#include <climits>

namespace mornbell::notify {
namespace {

constexpr const char* kReadKey = "read";
constexpr const char* kDismissKey = "dismiss";
// What the service reports for a click on the notification itself.
constexpr const char* kDefaultKey = "default";

bool Has(const std::vector<std::string>& list, const char* item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

const char* IconName(int icon) {
    switch (icon) {
    case kBalloonIconError:
        return "dialog-error";
    case kBalloonIconQuestion:
        return "dialog-question";
    case kBalloonIconWarning:
        return "dialog-warning";
    case kBalloonIconInformation:
        return "dialog-information";
    default:
        return "";
    }
}

} // namespace

// A stored number that is not one of the known choices counts as DesktopWithoutTray.
BalloonDelivery ReadBalloonDelivery() {
    switch (RootNumber(kBalloonDeliveryValue)) {
    case static_cast<long>(BalloonDelivery::Balloon):
        return BalloonDelivery::Balloon;
    case static_cast<long>(BalloonDelivery::Desktop):
        return BalloonDelivery::Desktop;
    default:
        return BalloonDelivery::DesktopWithoutTray;
    }
}

void WriteBalloonDelivery(BalloonDelivery delivery) {
    CSettingsKey root;
    if (root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot)) {
        root.WriteString(kBalloonDeliveryValue, std::to_string(static_cast<int>(delivery)));
    }
}

bool DeliversToDesktop(BalloonDelivery delivery, bool trayAvailable) {
    switch (delivery) {
    case BalloonDelivery::Balloon:
        return false;
    case BalloonDelivery::Desktop:
        return true;
    case BalloonDelivery::DesktopWithoutTray:
        break;
    }
    return !trayAvailable;
}

// A service that reads markup would take '<' or '&' in a mail subject as its own syntax, so "a <
// b" becomes "a &lt; b". Without markup the escapes would be shown literally, so the text stays as
// it is.
std::string NoticeBody(const std::string& text, bool markup) {
    if (!markup) {
        return text;
    }
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

DesktopNotices::DesktopNotices(platform::DesktopNotifier& notifier, Hooks hooks)
    : notifier_(notifier), hooks_(std::move(hooks)) {
    notifier_.SetEvents(this);
}

// A Notify callback may still be pending. The cleared flag makes it return before it touches a
// member, and the notifier is told to send no more events here.
DesktopNotices::~DesktopNotices() {
    *alive_ = false;
    notifier_.SetEvents(nullptr);
}

// The service is asked for its availability only when the delivery choice leads to the desktop.
bool DesktopNotices::Wants(const BalloonRequest& request, bool trayAvailable) {
    BalloonDelivery delivery =
        request.origin.deliveryGiven ? request.origin.delivery : ReadBalloonDelivery();
    return DeliversToDesktop(delivery, trayAvailable) && notifier_.Available();
}

platform::DesktopNotice DesktopNotices::Build(const BalloonRequest& request,
                                              const std::vector<std::string>& capabilities) const {
    platform::DesktopNotice n;
    n.appName = g_productTitle.empty() ? "Mornbell" : g_productTitle;
    n.title = request.title;
    n.body = NoticeBody(request.text, Has(capabilities, "body-markup"));
    n.iconName = IconName(request.icon);
    const BalloonOrigin& origin = request.origin;
    if (origin.kind == BalloonOrigin::Kind::Mail) {
        n.category = "email.arrived";
        if (origin.accountColours && hooks_.accountIcon) {
            n.image = hooks_.accountIcon(origin);
        }
        if (Has(capabilities, "actions")) {
            // The default key stands for a click on the notification itself and does the same as
            // the read button, so both carry the same label.
            n.actions = {{kDefaultKey, Lang(kLineNoticeRead)},
                         {kReadKey, Lang(kLineNoticeRead)},
                         {kDismissKey, Lang(kLineNoticeDismiss)}};
        }
    }
    // The cap keeps the conversion to int from turning negative: 4000000000 ms becomes INT_MAX.
    // Zero is passed on as zero.
    n.timeoutMs = request.durationMs == 0
                      ? 0
                      : static_cast<int>(
                            std::min<uint32_t>(request.durationMs, static_cast<uint32_t>(INT_MAX)));
    return n;
}

void DesktopNotices::Deliver(const BalloonRequest& request,
                             std::function<void(const BalloonRequest&)> fallback) {
    platform::DesktopNotice notice = Build(request, notifier_.Capabilities());
    const std::string& key = request.origin.key;
    if (!key.empty()) {
        if (auto at = byKey_.find(key); at != byKey_.end()) {
            notice.replacesId = at->second;
        }
    }
    uint32_t replaced = notice.replacesId;
    // The callback holds its own copy of the request, as the caller's may be gone when the answer
    // comes.
    notifier_.Notify(notice, [this, alive = std::weak_ptr<bool>(alive_), request, replaced,
                              fallback = std::move(fallback)](uint32_t id) {
        auto still = alive.lock();
        if (!still || !*still) {
            return;
        }
        // The service may answer a replacement with a new id or with 0. The old entry must then
        // go, or its key would still point to a notification that was given up.
        if (replaced != 0 && replaced != id) {
            Forget(replaced);
        }
        if (id == 0) {
            if (fallback) {
                fallback(request);
            }
            return;
        }
        shown_[id] = request;
        if (!request.origin.key.empty()) {
            byKey_[request.origin.key] = id;
        }
    });
}

void DesktopNotices::Withdraw(const std::function<bool(const BalloonRequest&)>& match) {
    // The ids are collected first because Forget erases from the map that the loop walks through.
    std::vector<uint32_t> ids;
    for (const auto& [id, request] : shown_) {
        if (match(request)) {
            ids.push_back(id);
        }
    }
    for (uint32_t id : ids) {
        Forget(id);
        notifier_.Close(id);
    }
}

void DesktopNotices::ActionInvoked(uint32_t id, const std::string& key) {
    auto at = shown_.find(id);
    if (at == shown_.end()) {
        return; // another program's notification
    }
    // Read before the hook runs, and only the id is used after it, so the hook may change the map
    // without leaving a dead iterator in use.
    bool mail = at->second.origin.kind == BalloonOrigin::Kind::Mail;
    if (mail && (key == kReadKey || key == kDefaultKey)) {
        if (hooks_.readMail) {
            hooks_.readMail();
        }
    } else if (key != kDismissKey) {
        return;
    }
    Forget(id);
    notifier_.Close(id);
}

void DesktopNotices::Closed(uint32_t id) {
    Forget(id);
}

// The key map is searched by id, so a key that has already moved on to a newer notification keeps
// its entry. An unknown id changes nothing, which lets Closed arrive after Withdraw has forgotten
// the id.
void DesktopNotices::Forget(uint32_t id) {
    shown_.erase(id);
    std::erase_if(byKey_, [id](const auto& entry) { return entry.second == id; });
}

} // namespace mornbell::notify
