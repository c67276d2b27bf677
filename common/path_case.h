#pragma once

#include <string>

namespace mornbell {

// Folder and file names are matched without regard to case, so that
// "HTML_files" and "html_files" name one folder. Returns `folder` + "/" +
// `name` spelt as it exists on disk, or as given when nothing matches.
std::string ResolveName(const std::string& folder, const std::string& name);

// The same for a relative path of several components ("Reminders/Old_Reminders").
std::string ResolvePath(const std::string& base, const std::string& relative);

// Joins a folder and one name; the folder may or may not end in '/'.
std::string JoinPath(const std::string& folder, const std::string& name);

// Turns a name from outside (an attachment, a catalogue entry, a typed
// folder name) into one harmless file-name component: no slashes, no "..",
// no control characters, never empty.
std::string SafeFileComponent(const std::string& name, const std::string& fallback = "file");

// Creates a folder (not its parents) when missing; true when it exists after.
bool EnsureFolder(const std::string& folder);
bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);

} // namespace mornbell
