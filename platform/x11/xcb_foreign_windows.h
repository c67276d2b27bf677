#pragma once

#include "platform/foreign_windows.h"

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <map>
#include <optional>

namespace mornbell::platform {

// Other programs' windows on a connection of its own, so that the engine
// thread never shares Qt's. The connection listens to the windows it has
// read, so a pass re-reads only what changed; each pass sends all its
// requests before it reads the first reply.
class XcbForeignWindows final : public ForeignWindows {
public:
    // Null when the display cannot be opened.
    static std::unique_ptr<XcbForeignWindows> Connect(const char* display = nullptr);
    ~XcbForeignWindows() override;
    XcbForeignWindows(const XcbForeignWindows&) = delete;
    XcbForeignWindows& operator=(const XcbForeignWindows&) = delete;

    bool Connected() override;
    std::vector<ForeignWindow> List() override;
    // Stops listening, so that no news piles up while nobody lists.
    void Rest() override;
    bool Exists(uint32_t id) override;
    bool Close(uint32_t id) override;
    bool KeyHeld(HoldKey key) override;
    std::string ClassUnderPointer() override;

private:
    XcbForeignWindows(xcb_connection_t* c, int screen);
    std::vector<xcb_window_t> ClientWindows();
    // The manager's client list, else (fromTree) the root's mapped children.
    std::vector<xcb_window_t> TopLevels(bool& fromTree);
    // One entry per id; empty for a window that went away (or, from the
    // tree, has no class).
    std::vector<std::optional<ForeignWindow>> Describe(const std::vector<xcb_window_t>& ids,
                                                       bool needClass);
    void TakeEvents();
    bool Watched(xcb_atom_t atom) const;
    bool HasWmState(xcb_window_t w);
    bool TakesDelete(xcb_window_t w);
    bool ManagerCloses();
    xcb_atom_t Intern(const char* name);

    xcb_connection_t* c_;
    int screenNumber_;
    xcb_window_t root_ = 0;
    xcb_ewmh_connection_t ewmh_{};
    xcb_atom_t wmState_ = 0;
    xcb_atom_t wmDelete_ = 0;
    xcb_atom_t wmProtocols_ = 0;
    xcb_atom_t wmTransientFor_ = XCB_ATOM_WM_TRANSIENT_FOR;
    uint32_t ownPid_;

    // What the last passes read, kept until the window says it changed.
    struct Cached {
        std::optional<ForeignWindow> window;
        bool stale = true;
    };
    std::map<xcb_window_t, Cached> cache_;
    std::vector<xcb_window_t> order_;
    bool watchingRoot_ = false;
    bool topLevelsChanged_ = true;
    bool fromTree_ = false;
};

} // namespace mornbell::platform
