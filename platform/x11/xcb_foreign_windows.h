#pragma once

#include "platform/foreign_windows.h"

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

namespace mornbell::platform {

// Other programs' windows on a connection of its own, so that the engine
// thread never shares Qt's. Each pass sends all its requests before it
// reads the first reply.
class XcbForeignWindows final : public ForeignWindows {
public:
    // Null when the display cannot be opened.
    static std::unique_ptr<XcbForeignWindows> Connect(const char* display = nullptr);
    ~XcbForeignWindows() override;
    XcbForeignWindows(const XcbForeignWindows&) = delete;
    XcbForeignWindows& operator=(const XcbForeignWindows&) = delete;

    bool Connected() override;
    std::vector<ForeignWindow> List() override;
    bool Exists(uint32_t id) override;
    bool Close(uint32_t id) override;
    bool KeyHeld(HoldKey key) override;
    std::string ClassUnderPointer() override;

private:
    XcbForeignWindows(xcb_connection_t* c, int screen);
    std::vector<xcb_window_t> ClientWindows();
    std::vector<ForeignWindow> Describe(const std::vector<xcb_window_t>& ids, bool needClass);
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
};

} // namespace mornbell::platform
