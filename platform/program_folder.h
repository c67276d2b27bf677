#pragma once

#include <string>

namespace mornbell::platform {

// The folder of the running program file, ending in '/'. Computed on every
// call from the program's own path.
std::string GetProgramFolder();

// Overrides the answer (tests of code that looks for files there).
void SetProgramFolderForTests(const std::string& folder);

} // namespace mornbell::platform
