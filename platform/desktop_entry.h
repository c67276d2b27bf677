#pragma once

#include <string>
#include <vector>

namespace mornbell::platform {

// Desktop Entry files (menu, desktop, autostart and uninstall entries).

// One argument of an Exec line: quoted when it holds a reserved character,
// with '"', '`', '$' and '\' escaped inside the quotes, and '%' doubled
// (field codes). Not yet escaped as a string value.
std::string QuoteExecArgument(const std::string& argument);

// The value of an Exec key for this argument vector, escaped as a string
// value, ready to follow "Exec=".
std::string ExecValue(const std::vector<std::string>& arguments);

// Reads an Exec value back into its argument vector (the inverse of
// ExecValue); false for a value that breaks the quoting rules.
bool ParseExecValue(const std::string& value, std::vector<std::string>& arguments);

// A string value (Name, Comment, Path): "\\", "\n", "\t", "\r" escaped.
std::string EscapeStringValue(const std::string& text);

// Why a path cannot appear in a desktop entry (control characters, text
// that is not UTF-8); empty when it can.
std::string DesktopPathProblem(const std::string& path);

struct DesktopAction {
    std::string id;   // [Desktop Action id]
    std::string name; // Name=
    std::vector<std::string> exec;
};

struct DesktopEntry {
    std::string name;
    std::string genericName;
    std::string comment;
    std::vector<std::string> exec;
    std::string path; // working folder, may be empty
    std::string icon;
    std::string categories; // "Office;Calendar;"
    bool terminal = false;
    bool noDisplay = false;
    std::vector<DesktopAction> actions;
};

// The file text, LF line ends.
std::string FormatDesktopEntry(const DesktopEntry& entry);

// The value of `key` in the [Desktop Entry] group, unescaped as a string
// value (Exec stays as written); empty when absent.
std::string DesktopEntryValue(const std::string& text, const std::string& key);

} // namespace mornbell::platform
