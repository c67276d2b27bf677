#pragma once

#include "platform/dial_up_settings.h"

#include <map>
#include <optional>
#include <vector>

namespace mornbell::platform {

// Keys that exist or not, values that are there or not, and every write.
class FakeDialUpSettings final : public DialUpSettings {
public:
    struct Slot {
        bool exists = false;
        std::optional<uint32_t> value;
    };
    bool Opens(Key key) override { return slots[key].exists; }
    bool Read(Key key, uint32_t& value) override {
        if (!slots[key].exists || !slots[key].value) {
            return false;
        }
        value = *slots[key].value;
        return true;
    }
    bool Write(Key key, uint32_t value) override {
        if (!slots[key].exists) {
            return false;
        }
        slots[key].value = value;
        writes.push_back({key, value});
        return true;
    }

    std::map<Key, Slot> slots;
    std::vector<std::pair<Key, uint32_t>> writes;
};

} // namespace mornbell::platform
