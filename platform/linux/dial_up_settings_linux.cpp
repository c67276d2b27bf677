/*
 * Supplies dial-up settings in which no key opens, reads or writes; Read leaves the caller's value
 * as it was.
 */
#include "platform/dial_up_settings.h"

namespace mornbell::platform {
namespace {

class NoDialUpSettings final : public DialUpSettings {
public:
    bool Opens(Key) override { return false; }
    bool Read(Key, uint32_t&) override { return false; }
    bool Write(Key, uint32_t) override { return false; }
};

} // namespace

std::unique_ptr<DialUpSettings> MakeDialUpSettings() {
    return std::make_unique<NoDialUpSettings>();
}

} // namespace mornbell::platform
