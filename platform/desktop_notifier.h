#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mornbell::platform {

// A picture sent with a notification: straight (not premultiplied) RGBA,
// rows top to bottom, four bytes a pixel, no padding.
struct NoticeImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    bool Empty() const { return width <= 0 || height <= 0; }
};

struct NoticeAction {
    std::string key;   // what the server reports back when it is chosen
    std::string label; // what the user reads
    bool operator==(const NoticeAction&) const = default;
};

// One notification as the desktop's notification service shows it.
struct DesktopNotice {
    std::string appName;
    std::string title; // always plain text
    std::string body;  // already escaped where the service reads markup
    std::string iconName;
    NoticeImage image; // empty: the icon name alone
    std::string category;
    std::vector<NoticeAction> actions;
    uint32_t replacesId = 0; // 0: a new notification
    int timeoutMs = -1;      // -1: the service's own; 0: until closed
};

// What the service reports about notifications it shows; on the UI thread.
class DesktopNoticeEvents {
public:
    virtual ~DesktopNoticeEvents() = default;
    virtual void ActionInvoked(uint32_t id, const std::string& key) = 0;
    // Expired, closed by the user or by a Close: the id is spent.
    virtual void Closed(uint32_t id) = 0;
};

// The desktop's notification service, where it has one.
class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;
    // A service is running, or it can be started for the asking and
    // answers.
    virtual bool Available() = 0;
    // What the service says it can do ("actions", "body-markup", ...); empty
    // when it cannot be asked.
    virtual std::vector<std::string> Capabilities() = 0;
    // Shows (or replaces) a notification. `done` runs later on the UI thread
    // with the service's id for it, or 0 when it was not shown.
    virtual void Notify(const DesktopNotice& notice, std::function<void(uint32_t id)> done) = 0;
    virtual void Close(uint32_t id) = 0;
    virtual void SetEvents(DesktopNoticeEvents* events) = 0;
};

} // namespace mornbell::platform
