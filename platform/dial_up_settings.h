#pragma once

#include <cstdint>
#include <memory>

namespace mornbell::platform {

// Where a desktop keeps a switch of automatic dial-up: the Internet
// settings' EnableAutodial (0 = off) or, without them, the remote-access
// service's LoginSessionDisable (1 = off). Both are 32-bit values.
class DialUpSettings {
public:
    enum class Key { InternetSettings, RemoteAccess };
    virtual ~DialUpSettings() = default;
    // True when the key exists and may be read.
    virtual bool Opens(Key key) = 0;
    // False when the value is not there.
    virtual bool Read(Key key, uint32_t& value) = 0;
    virtual bool Write(Key key, uint32_t value) = 0;
};

// The desktop's own; Linux dials up through its network manager and keeps
// neither switch, so it opens no key.
std::unique_ptr<DialUpSettings> MakeDialUpSettings();

} // namespace mornbell::platform
