#pragma once

namespace mornbell::platform {

// Turns SIGTERM, SIGINT and SIGHUP (log-out, a session manager, Ctrl+C) into
// a readable descriptor, so that the program can shut down the normal way
// instead of dying. Returns the descriptor to watch, or -1.
int InstallQuitSignals();

// Reads what the descriptor holds; true when a quit signal arrived.
bool TakeQuitSignal(int fd);

} // namespace mornbell::platform
