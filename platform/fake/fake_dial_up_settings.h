/*
 * Plays the dial-up switches from an in-memory map: a test sets up the slots, and writes lists the
 * accepted writes in order.
 */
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
    // Asking about an unknown key inserts a slot with exists false, so the answer is still no.
    bool Opens(Key key) override { return keys[key].exists; }
    bool Read(Key key, uint32_t& value) override {
        if (!keys[key].exists || !keys[key].value) {
            return false;
        }
        value = *keys[key].value;
        return true;
    }
    bool Write(Key key, uint32_t value) override {
        // A refused write changes no value and leaves no trace in writes.
        if (!keys[key].exists) {
            return false;
        }
        keys[key].value = value;
        writes.push_back({key, value});
        return true;
    }

    std::map<Key, Slot> keys;
    std::vector<std::pair<Key, uint32_t>> writes;
};

} // namespace mornbell::platform
