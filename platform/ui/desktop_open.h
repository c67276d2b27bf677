#pragma once

#include <string>

class QWidget;

namespace mornbell::platform {

// Hands an address or a document to the desktop and, when nothing there
// opens it (no handler, no browser or mail program, a refused address),
// says so in a box over `parent` instead of doing nothing.
void OpenOrExplain(const std::string& address, QWidget* parent);

// Starts a program with its parameters split like a command line (never
// through a shell); a box says so when it cannot be started. True when it
// started.
bool StartOrExplain(const std::string& program, const std::string& parameters, QWidget* parent);

} // namespace mornbell::platform
