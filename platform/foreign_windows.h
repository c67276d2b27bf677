#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mornbell::platform {

// What the window system says a top-level window is.
enum class WindowType { None, Normal, Dialog, Dock, Desktop, Menu, Splash, Notification, Other };

// One top-level window of another program, as one pass read it.
struct ForeignWindow {
    uint32_t id = 0;
    std::string instance; // the first part of the window class
    std::string windowClass;
    std::string title; // UTF-8
    int width = 0;     // client area
    int height = 0;
    WindowType type = WindowType::None;
    bool deleteProtocol = false; // the window takes a polite close request
    bool own = false;            // one of this program's windows
    uint32_t pid = 0;            // _NET_WM_PID; 0 when the window does not say
};

// The keys that spare windows while they are held.
enum class HoldKey { Alt = 0, Ctrl = 1, Shift = 2 };

// Which kind of display the windows come from.
enum class DisplayKind { None, X11, XWayland };

// Where the process finds its display: no X display, an X server, or the X
// server of a Wayland session (which sees only its own clients).
DisplayKind DetectDisplayKind();

// Other programs' windows: listing, closing and the keyboard state. One
// object is used by one thread at a time.
class ForeignWindows {
public:
    virtual ~ForeignWindows() = default;
    // False once the window system is gone; the lists are then empty.
    virtual bool Connected() = 0;
    // Every top-level client window, once each.
    virtual std::vector<ForeignWindow> List() = 0;
    // No list is wanted for a while: whatever an implementation keeps
    // between lists (and listens for) may go.
    virtual void Rest() {}
    virtual bool Exists(uint32_t id) = 0;
    // Asks the window to close as its close button would; never ends its
    // program, which may own other windows.
    virtual bool Close(uint32_t id) = 0;
    virtual bool KeyHeld(HoldKey key) = 0;
    // The window class of the client window under the pointer; empty over
    // the desktop or this program's own windows.
    virtual std::string ClassUnderPointer() = 0;
};

// The system's windows on the process's own connection; null without an X
// display.
std::unique_ptr<ForeignWindows> OpenForeignWindows();

} // namespace mornbell::platform
