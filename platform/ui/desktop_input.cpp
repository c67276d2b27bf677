/*
 * Takes snapshots of the pointer and the keyboard, and tells whether a compositor runs. Over X11
 * it asks the server through Qt's own connection; on other platforms it falls back to what Qt
 * knows. Nothing is remembered between calls: a caller keeps the earlier snapshot and compares it
 * with the new one through NewKeyDown.
 */
#include "platform/ui/desktop_input.h"

#include <QCursor>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace mornbell::platform {
namespace {

// Null without an application object or on a platform other than X11; the callers take that as the
// sign to use their fallback.
xcb_connection_t* X11Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t RootWindow(xcb_connection_t* c) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    return it.rem ? it.data->root : XCB_NONE;
}

} // namespace

bool ReadDesktopInput(DesktopInputState& state) {
    xcb_connection_t* c = X11Connection();
    if (c == nullptr) {
        QPoint p = QCursor::pos();
        Qt::MouseButtons b = QGuiApplication::mouseButtons();
        state.x = p.x();
        state.y = p.y();
        state.left = b & Qt::LeftButton;
        state.middle = b & Qt::MiddleButton;
        state.right = b & Qt::RightButton;
        // Qt offers no key map here, so the keys stay empty and NewKeyDown finds no press between
        // two such snapshots.
        state.keys.fill(0);
        return true;
    }
    xcb_query_pointer_reply_t* pointer =
        xcb_query_pointer_reply(c, xcb_query_pointer(c, RootWindow(c)), nullptr);
    xcb_query_keymap_reply_t* keymap = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr);
    bool ok = pointer != nullptr && keymap != nullptr;
    if (ok) {
        // Positions are in device pixels; the callers work in Qt's pixels.
        qreal ratio = qGuiApp->devicePixelRatio();
        state.x = static_cast<int>(pointer->root_x / ratio);
        state.y = static_cast<int>(pointer->root_y / ratio);
        state.left = pointer->mask & XCB_BUTTON_MASK_1;
        state.middle = pointer->mask & XCB_BUTTON_MASK_2;
        state.right = pointer->mask & XCB_BUTTON_MASK_3;
        for (size_t i = 0; i < state.keys.size(); ++i) {
            state.keys[i] = keymap->keys[i];
        }
    }
    // The replies belong to the caller and are released with free, which accepts null, so this
    // also covers the case where just one arrived. The state is left untouched then.
    std::free(pointer);
    std::free(keymap);
    return ok;
}

bool NewKeyDown(const DesktopInputState& before, const DesktopInputState& now) {
    for (size_t i = 0; i < now.keys.size(); ++i) {
        // Keeps the bits that are set now and were clear before. With 0001 before and 0101 now,
        // 0100 remains and counts as a new key; held and released keys leave nothing.
        if (now.keys[i] & ~before.keys[i]) {
            return true;
        }
    }
    return false;
}

bool DesktopHasCompositor() {
    xcb_connection_t* c = X11Connection();
    if (c == nullptr) {
        return false;
    }
    // A compositing manager owns this selection for as long as it runs; the trailing 0 names the
    // first screen.
    std::string name = "_NET_WM_CM_S0";
    // The argument 1 asks only for an existing atom, so a missing one comes back as none instead
    // of being created.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 1, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    if (atom == nullptr || atom->atom == XCB_NONE) {
        std::free(atom);
        return false;
    }
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
    bool has = owner != nullptr && owner->owner != XCB_NONE;
    std::free(owner);
    std::free(atom);
    return has;
}

} // namespace mornbell::platform
