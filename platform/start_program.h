#pragma once

#include <string>
#include <vector>

namespace mornbell::platform {

// Starts `path` with `args` as its argument vector (never through a shell),
// detached: the program is not waited for and leaves no zombie. False with
// the reason when it could not be started.
bool StartDetached(const std::string& path, const std::vector<std::string>& args,
                   std::string& error);

} // namespace mornbell::platform
