#pragma once

#include <string>

namespace mornbell {

// The start-up progress log. Its path is "<PATH>/boot.log", or empty when
// PATH is not stored, in which case nothing is written.
void SetBootLogPath(const std::string& path);
const std::string& BootLogPath();

// Appends `text` (and CR LF when endLine) to the log. The file is created
// only when createFile is set; failures are ignored.
void BootLogStep(const std::string& text, bool endLine, bool createFile);

} // namespace mornbell
