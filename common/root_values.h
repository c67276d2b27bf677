#pragma once

namespace mornbell {

// Values under the program's settings root that more than one part reads
// or writes; each part's own values live in its own settings file.
inline constexpr const char* kInstallFolderValue = "PATH";
inline constexpr const char* kLanguagePathValue = "szLanguagePath";
inline constexpr const char* kRunningProcessValue = "HWND"; // process id of the running copy
inline constexpr const char* kHideTimeInTooltipValue = "_DONT_SHOW_TIME_ON_TOOL_TIP";

} // namespace mornbell
