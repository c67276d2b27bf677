#pragma once

#include <string>

namespace mornbell::platform {

// Hands an address or a file to the desktop's default handler (xdg-open),
// with an argument vector, never through a shell. Waits for the handler to
// start the viewer; true when it reported success.
bool OpenWithDesktop(const std::string& address);

} // namespace mornbell::platform
