#pragma once

#include "platform/desktop_notifier.h"

#include <algorithm>

namespace mornbell::platform {

// Keeps every notification it is asked to show and lets a test play the
// service's part: choose an action, close one, go away or refuse.
class FakeDesktopNotifier : public DesktopNotifier {
public:
    bool Available() override { return available; }
    std::vector<std::string> Capabilities() override { return capabilities; }
    void Notify(const DesktopNotice& notice, std::function<void(uint32_t)> done) override {
        notices.push_back(notice);
        uint32_t id = 0;
        if (!refuse) {
            id = notice.replacesId != 0 ? notice.replacesId : nextId++;
            if (std::find(open.begin(), open.end(), id) == open.end()) {
                open.push_back(id);
            }
        }
        done(id);
    }
    void Close(uint32_t id) override {
        closed.push_back(id);
        ServerCloses(id);
    }
    void SetEvents(DesktopNoticeEvents* to) override { events = to; }

    void Invoke(uint32_t id, const std::string& key) {
        if (events != nullptr) {
            events->ActionInvoked(id, key);
        }
    }
    void ServerCloses(uint32_t id) {
        auto at = std::find(open.begin(), open.end(), id);
        if (at == open.end()) {
            return;
        }
        open.erase(at);
        if (events != nullptr) {
            events->Closed(id);
        }
    }

    bool available = true;
    bool refuse = false;
    std::vector<std::string> capabilities{"body", "actions"};
    std::vector<DesktopNotice> notices;
    std::vector<uint32_t> open;
    std::vector<uint32_t> closed; // ids the program asked to close
    DesktopNoticeEvents* events = nullptr;
    uint32_t nextId = 1;
};

} // namespace mornbell::platform
