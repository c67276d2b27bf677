#pragma once

#include <functional>
#include <string>

namespace mornbell::platform {

// Addresses longer than this are refused rather than cut.
inline constexpr size_t kWebAddressLimit = 2048;

// True when the address may be handed to the desktop: not empty, within the
// limit, no control characters, and not starting with '-' (which the
// handler would read as an option).
bool WebAddressAcceptable(const std::string& url);

// Told on the opener's thread whether the desktop's handler reported that
// it opened the address.
using OpenOutcome = std::function<void(bool opened)>;

// Opens the address with the desktop's default handler on a short-lived
// thread of its own, which works on a copy. False when the address is
// refused (nothing is started then).
bool OpenWebAddress(const std::string& url, OpenOutcome outcome = {});

// For tests: replaces the handler that the thread calls.
void SetWebAddressOpener(std::function<bool(const std::string&)> opener);

} // namespace mornbell::platform
