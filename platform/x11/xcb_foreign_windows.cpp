/*
 * Lists other programs' top-level windows over XCB, closes them on request and finds the window
 * class under the pointer. A listing first takes the queued events, which mark single windows
 * stale or the whole set as changed, then reads what is marked and answers from the cache. The
 * first listing subscribes to those events; resting unsubscribes and empties the cache, so the
 * next listing starts over. Closing, key and pointer queries ask the server directly and leave the
 * cache alone. A root of 0 marks a setup that failed.
 */
#include "platform/x11/xcb_foreign_windows.h"

#include "common/utf8_text.h"

#include <xcb/xcb_icccm.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <strings.h>
#include <unistd.h>

namespace mornbell::platform {
namespace {

// A title is read up to 259 characters of at most four bytes.
constexpr uint32_t kTitleLongs = 260;
// Property lengths are requested in 4-byte units, so 256 allows 1024 bytes for both class strings
// together.
constexpr uint32_t kClassLongs = 256;
// Bounds the walk from the root down to the client under the pointer, where each level costs at
// least one round trip.
constexpr int kDescendLimit = 16;

// XCB allocates replies with malloc, so they must go back through free and not delete.
template <typename T> struct FreeReply {
    void operator()(T* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply<T>>;

// Blocks until the reply is there. With no error pointer given, a failed request, such as one for
// a window that is gone, simply yields null. A property that is merely unset still yields a reply,
// with format 0 and no value.
Reply<xcb_get_property_reply_t> PropertyReply(xcb_connection_t* c,
                                              xcb_get_property_cookie_t cookie) {
    return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(c, cookie, nullptr));
}

// A null reply, an unset property or one of 16- or 32-bit items all give an empty string, so
// callers need no test of their own.
std::string Bytes(const xcb_get_property_reply_t* r) {
    if (!r || r->format != 8) {
        return {};
    }
    int n = xcb_get_property_value_length(r);
    return std::string(static_cast<const char*>(xcb_get_property_value(r)),
                       static_cast<size_t>(n > 0 ? n : 0));
}

// Latin-1 codes equal the first 256 Unicode code points, so a high byte becomes exactly two UTF-8
// bytes: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
std::string Latin1ToUtf8(const std::string& in) {
    std::string out;
    out.reserve(in.size());
    for (unsigned char ch : in) {
        if (ch < 0x80) {
            out += static_cast<char>(ch);
        } else {
            out += static_cast<char>(0xC0 | (ch >> 6));
            out += static_cast<char>(0x80 | (ch & 0x3F));
        }
    }
    return out;
}

// Keeps the text up to the first zero byte. `r` must not be null, as the UTF-8 path reads its
// bytes_after; both calls in Describe test for that first.
std::string Title(const xcb_get_property_reply_t* r, bool utf8) {
    std::string raw = Bytes(r);
    if (auto zero = raw.find('\0'); zero != std::string::npos) {
        raw.resize(zero);
    }
    if (!utf8) {
        return Latin1ToUtf8(raw);
    }
    // A read cut at its byte limit must not end inside a character.
    return r->bytes_after > 0 ? CutUtf8Bytes(raw, raw.size() - 1) : raw;
}

std::vector<xcb_atom_t> Atoms(const xcb_get_property_reply_t* r) {
    if (!r || r->format != 32 || r->type != XCB_ATOM_ATOM) {
        return {};
    }
    // The value length is in bytes and an atom takes four: 12 bytes are 3 atoms. The result is a
    // copy, so it may outlive the reply.
    auto* a = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
    return {a, a + xcb_get_property_value_length(r) / 4};
}

bool OwnClass(const std::string& name) {
    return strcasecmp(name.c_str(), "mornbell") == 0;
}

} // namespace

// Without DISPLAY there is nothing to connect to, even in a Wayland session. With it, either
// Wayland variable is enough to report XWayland: DISPLAY=:0 with XDG_SESSION_TYPE=wayland does so
// even when WAYLAND_DISPLAY is unset.
DisplayKind DetectDisplayKind() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        return DisplayKind::None;
    }
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* session = std::getenv("XDG_SESSION_TYPE");
    if ((wayland && *wayland) || (session && std::strcmp(session, "wayland") == 0)) {
        return DisplayKind::XWayland;
    }
    return DisplayKind::X11;
}

std::unique_ptr<ForeignWindows> OpenForeignWindows() {
    if (DetectDisplayKind() == DisplayKind::None) {
        return nullptr;
    }
    return XcbForeignWindows::Connect();
}

std::unique_ptr<XcbForeignWindows> XcbForeignWindows::Connect(const char* display) {
    int screen = 0;
    // xcb_connect returns an object even when it fails, so the error has to be asked for, and the
    // failed connection still has to be released with xcb_disconnect.
    xcb_connection_t* c = xcb_connect(display, &screen);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
    }
    auto w = std::unique_ptr<XcbForeignWindows>(new XcbForeignWindows(c, screen));
    // The constructor cannot return a failure, so it leaves root_ at 0. From here on the object
    // owns the connection, and dropping it disconnects.
    if (w->root_ == 0) {
        return nullptr;
    }
    return w;
}

XcbForeignWindows::XcbForeignWindows(xcb_connection_t* c, int screen)
    : c_(c), screenNumber_(screen), ownPid_(static_cast<uint32_t>(getpid())) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    // Steps to the screen xcb_connect chose. If the setup has fewer screens than that, root_ stays
    // 0 and Connect gives up.
    for (int i = 0; it.rem > 0 && i < screen; ++i) {
        xcb_screen_next(&it);
    }
    if (it.rem > 0) {
        root_ = it.data->root;
    }
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(c_, &ewmh_);
    if (!xcb_ewmh_init_atoms_replies(&ewmh_, cookies, nullptr)) {
        root_ = 0;
        return;
    }
    wmState_ = Intern("WM_STATE");
    wmDelete_ = Intern("WM_DELETE_WINDOW");
    wmProtocols_ = ewmh_.WM_PROTOCOLS;
}

XcbForeignWindows::~XcbForeignWindows() {
    if (ewmh_.connection) {
        xcb_ewmh_connection_wipe(&ewmh_);
    }
    xcb_disconnect(c_);
}

xcb_atom_t XcbForeignWindows::Intern(const char* name) {
    // The 0 stands for only_if_exists: the atom is created when no client has used the name yet,
    // so a result of 0 means the request failed.
    auto cookie = xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name);
    Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c_, cookie, nullptr));
    return r ? r->atom : 0;
}

bool XcbForeignWindows::Connected() {
    return xcb_connection_has_error(c_) == 0;
}

// An unset list, one of the wrong type and a failed read all come back empty, and TopLevels takes
// each of them as "no list kept".
std::vector<xcb_window_t> XcbForeignWindows::ClientWindows() {
    // The length is again in 4-byte units; UINT32_MAX / 4 asks for the whole list while its size
    // in bytes still fits 32 bits.
    auto cookie =
        xcb_get_property(c_, 0, root_, ewmh_._NET_CLIENT_LIST, XCB_ATOM_WINDOW, 0, UINT32_MAX / 4);
    auto r = PropertyReply(c_, cookie);
    if (r && r->format == 32 && r->type == XCB_ATOM_WINDOW) {
        auto* w = static_cast<const xcb_window_t*>(xcb_get_property_value(r.get()));
        return {w, w + xcb_get_property_value_length(r.get()) / 4};
    }
    return {};
}

std::vector<xcb_window_t> XcbForeignWindows::TopLevels(bool& fromTree) {
    fromTree = false;
    std::vector<xcb_window_t> ids = ClientWindows();
    if (!ids.empty()) {
        return ids;
    }
    // No window manager keeps a client list: the root's mapped children
    // that are not menus or tooltips are the top-level windows.
    fromTree = true;
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr));
    if (!tree) {
        return {};
    }
    // Points into the reply, so `tree` has to live until both loops are done.
    xcb_window_t* children = xcb_query_tree_children(tree.get());
    int n = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    cookies.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        cookies.push_back(xcb_get_window_attributes(c_, children[i]));
    }
    for (int i = 0; i < n; ++i) {
        Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(c_, cookies[static_cast<size_t>(i)], nullptr));
        if (a && a->map_state == XCB_MAP_STATE_VIEWABLE && !a->override_redirect) {
            ids.push_back(children[i]);
        }
    }
    return ids;
}

// These are the properties Describe reads. One that is added there must be added here too, or a
// cached window would keep its old value after a change. Size is not a property and is covered by
// the configure event.
bool XcbForeignWindows::Watched(xcb_atom_t atom) const {
    return atom == XCB_ATOM_WM_CLASS || atom == XCB_ATOM_WM_NAME || atom == ewmh_._NET_WM_NAME ||
           atom == ewmh_._NET_WM_WINDOW_TYPE || atom == wmProtocols_ || atom == ewmh_._NET_WM_PID ||
           atom == wmTransientFor_;
}

// Polling does not wait, so this ends as soon as the queue is empty. Nothing is read from the
// server here: events only set marks, and many changes to one window lead to a single re-read.
void XcbForeignWindows::TakeEvents() {
    while (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) {
        // The top bit marks events sent by another client. Masking it lets a window manager's
        // synthetic configure event, 0x96, count like a real one, 0x16.
        switch (ev->response_type & 0x7F) {
        case XCB_PROPERTY_NOTIFY: {
            auto* p = reinterpret_cast<xcb_property_notify_event_t*>(ev);
            if (p->window == root_) {
                // Joined with the old value, so that a later, unrelated root property does not
                // clear a change already noted.
                topLevelsChanged_ = topLevelsChanged_ || p->atom == ewmh_._NET_CLIENT_LIST;
            } else if (auto it = cache_.find(p->window); it != cache_.end() && Watched(p->atom)) {
                it->second.stale = true;
            }
            break;
        }
        // The size is part of the cached entry. A mere move arrives as the same event and costs a
        // re-read as well.
        case XCB_CONFIGURE_NOTIFY: {
            auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(ev);
            if (auto it = cache_.find(e->window); it != cache_.end()) {
                it->second.stale = true;
            }
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            auto* e = reinterpret_cast<xcb_destroy_notify_event_t*>(ev);
            // Its id may go to the next program's window: forget it now.
            cache_.erase(e->window);
            topLevelsChanged_ = true;
            break;
        }
        case XCB_MAP_NOTIFY:
        case XCB_UNMAP_NOTIFY:
        case XCB_REPARENT_NOTIFY:
            // The root's own children only count without a manager.
            topLevelsChanged_ = topLevelsChanged_ || fromTree_;
            break;
        default:
            break; // errors of windows that went away, among others
        }
        std::free(ev);
    }
}

// Returns the windows in the order of the list they came from, without those that are gone or,
// from the tree, have no class. Once the connection has broken the result is empty.
std::vector<ForeignWindow> XcbForeignWindows::List() {
    if (!Connected()) {
        return {};
    }
    if (!watchingRoot_) {
        // Changes are told from now on, so that a pass re-reads only the
        // windows that changed since the last one.
        uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        watchingRoot_ = true;
    }
    // Must come before the two checks below, which act on the marks it sets.
    TakeEvents();
    if (topLevelsChanged_) {
        topLevelsChanged_ = false;
        order_ = TopLevels(fromTree_);
        std::map<xcb_window_t, Cached> kept;
        uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        for (xcb_window_t w : order_) {
            auto it = cache_.find(w);
            if (it != cache_.end()) {
                // Moves the whole entry over with what was read for it. Entries still in the old
                // map after the loop belong to windows no longer listed and go away with it.
                kept.insert(cache_.extract(it));
            } else {
                // Subscribing comes before the read in Describe. A change after the read is then
                // reported and seen at the next pass; the other way round, a change between the
                // two would be missed.
                xcb_change_window_attributes(c_, w, XCB_CW_EVENT_MASK, &mask);
                kept[w].stale = true;
            }
        }
        cache_ = std::move(kept);
    }
    std::vector<xcb_window_t> stale;
    for (auto& [id, c] : cache_) {
        if (c.stale) {
            stale.push_back(id);
        }
    }
    if (!stale.empty()) {
        // The results have the same indexes as `stale`, which is how each finds its cache entry
        // again.
        std::vector<std::optional<ForeignWindow>> fresh = Describe(stale, fromTree_);
        for (size_t i = 0; i < stale.size(); ++i) {
            Cached& c = cache_[stale[i]];
            // Cleared for an empty result too, so a window without a class is not read at every
            // pass, only after an event marks it again.
            c.stale = false;
            c.window = std::move(fresh[i]);
        }
        // Events of the reads themselves (and of a change meanwhile) are
        // taken at the next pass.
    }
    std::vector<ForeignWindow> out;
    out.reserve(order_.size());
    // The cache is sorted by window id, so the order has to come from order_.
    for (xcb_window_t w : order_) {
        auto it = cache_.find(w);
        if (it != cache_.end() && it->second.window) {
            out.push_back(*it->second.window);
        }
    }
    return out;
}

// Sends eight requests for each window before waiting for any reply, so the whole batch costs
// about one round trip instead of eight per window. The result has one slot for each id, at the
// same index.
std::vector<std::optional<ForeignWindow>>
XcbForeignWindows::Describe(const std::vector<xcb_window_t>& ids, bool needClass) {
    struct Cookies {
        xcb_get_property_cookie_t wmClass, netName, wmName, type, protocols, pid, transient;
        xcb_get_geometry_cookie_t geometry;
    };
    std::vector<Cookies> cookies;
    cookies.reserve(ids.size());
    for (xcb_window_t w : ids) {
        Cookies k;
        k.wmClass = xcb_get_property(c_, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, kClassLongs);
        k.netName =
            xcb_get_property(c_, 0, w, ewmh_._NET_WM_NAME, ewmh_.UTF8_STRING, 0, kTitleLongs);
        k.wmName =
            xcb_get_property(c_, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, kTitleLongs);
        k.type = xcb_get_property(c_, 0, w, ewmh_._NET_WM_WINDOW_TYPE, XCB_ATOM_ATOM, 0, 16);
        k.protocols = xcb_get_property(c_, 0, w, wmProtocols_, XCB_ATOM_ATOM, 0, 64);
        k.pid = xcb_get_property(c_, 0, w, ewmh_._NET_WM_PID, XCB_ATOM_CARDINAL, 0, 1);
        k.transient = xcb_get_property(c_, 0, w, wmTransientFor_, XCB_ATOM_WINDOW, 0, 1);
        k.geometry = xcb_get_geometry(c_, w);
        cookies.push_back(k);
    }
    std::vector<std::optional<ForeignWindow>> out(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        const Cookies& k = cookies[i];
        // All eight replies are collected before the first `continue`. XCB holds a reply until it
        // is fetched, so leaving early would let them pile up in the connection.
        auto wmClass = PropertyReply(c_, k.wmClass);
        auto netName = PropertyReply(c_, k.netName);
        auto wmName = PropertyReply(c_, k.wmName);
        auto type = PropertyReply(c_, k.type);
        auto protocols = PropertyReply(c_, k.protocols);
        auto pid = PropertyReply(c_, k.pid);
        auto transient = PropertyReply(c_, k.transient);
        Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c_, k.geometry, nullptr));
        if (!geometry) {
            continue; // gone since the list was read
        }
        std::string cls = Bytes(wmClass.get());
        if (needClass && cls.empty()) {
            continue;
        }
        ForeignWindow f;
        f.id = ids[i];
        // WM_CLASS is two strings, each ended by a zero byte. From "term\0Term\0", `zero` is 4,
        // the instance is "term" and the rest, "Term\0", is cut to "Term". Without a zero byte the
        // whole text is the instance and the class stays empty.
        size_t zero = cls.find('\0');
        f.instance = cls.substr(0, zero);
        if (zero != std::string::npos) {
            f.windowClass = cls.substr(zero + 1);
            f.windowClass.resize(std::strlen(f.windowClass.c_str()));
        }
        // When the stored type is not the requested one, the server answers with the real type and
        // no value. Such a title, like an empty one, falls back to WM_NAME.
        if (netName && netName->type == ewmh_.UTF8_STRING && netName->value_len > 0) {
            f.title = Title(netName.get(), true);
        } else if (wmName) {
            f.title = Title(wmName.get(), wmName->type == ewmh_.UTF8_STRING);
        }
        f.width = geometry->width;
        f.height = geometry->height;
        std::vector<xcb_atom_t> types = Atoms(type.get());
        if (types.empty()) {
            // With no type given, a window that is transient for another counts as a dialog.
            bool isTransient = transient && transient->format == 32 && transient->value_len > 0;
            f.type = isTransient ? WindowType::Dialog : WindowType::None;
        } else {
            // The list is in the order of the window's preference, and only its first entry is
            // looked at. If that is an unlisted type the result is Other, even when a known type
            // follows.
            xcb_atom_t t = types.front();
            f.type = t == ewmh_._NET_WM_WINDOW_TYPE_NORMAL    ? WindowType::Normal
                     : t == ewmh_._NET_WM_WINDOW_TYPE_DIALOG  ? WindowType::Dialog
                     : t == ewmh_._NET_WM_WINDOW_TYPE_DOCK    ? WindowType::Dock
                     : t == ewmh_._NET_WM_WINDOW_TYPE_DESKTOP ? WindowType::Desktop
                     : t == ewmh_._NET_WM_WINDOW_TYPE_MENU ||
                             t == ewmh_._NET_WM_WINDOW_TYPE_DROPDOWN_MENU ||
                             t == ewmh_._NET_WM_WINDOW_TYPE_POPUP_MENU
                         ? WindowType::Menu
                     : t == ewmh_._NET_WM_WINDOW_TYPE_SPLASH       ? WindowType::Splash
                     : t == ewmh_._NET_WM_WINDOW_TYPE_NOTIFICATION ? WindowType::Notification
                                                                   : WindowType::Other;
        }
        for (xcb_atom_t a : Atoms(protocols.get())) {
            f.deleteProtocol = f.deleteProtocol || a == wmDelete_;
        }
        if (pid && pid->format == 32 && pid->value_len == 1) {
            f.pid = *static_cast<const uint32_t*>(xcb_get_property_value(pid.get()));
        }
        // The class is compared as well, so a window of another process of this program, or one
        // that gives no pid, still counts as own.
        f.own = f.pid == ownPid_ || OwnClass(f.instance) || OwnClass(f.windowClass);
        out[i] = std::move(f);
    }
    return out;
}

// Undoes what List set up. It does nothing before the first listing or when called twice in a row,
// since watchingRoot_ is then false.
void XcbForeignWindows::Rest() {
    if (!Connected() || !watchingRoot_) {
        return;
    }
    uint32_t none = 0;
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &none);
    for (const auto& entry : cache_) {
        xcb_change_window_attributes(c_, entry.first, XCB_CW_EVENT_MASK, &none);
    }
    // The mask changes are only queued until they are flushed. The events already received are
    // then thrown away, as the cache they refer to is dropped.
    xcb_flush(c_);
    while (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) {
        std::free(ev);
    }
    // Changes go unheard from now on, so nothing read so far can be kept. The two flags make the
    // next List subscribe and read everything again.
    cache_.clear();
    order_.clear();
    watchingRoot_ = false;
    topLevelsChanged_ = true;
}

// Any reply means the window is there. A broken connection gives none, so it looks the same as a
// missing window.
bool XcbForeignWindows::Exists(uint32_t id) {
    Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, id), nullptr));
    return a != nullptr;
}

// Asks the server and not the cache, so it also works after Rest and for an id that was never
// listed.
bool XcbForeignWindows::TakesDelete(xcb_window_t w) {
    auto r = PropertyReply(c_, xcb_get_property(c_, 0, w, wmProtocols_, XCB_ATOM_ATOM, 0, 64));
    for (xcb_atom_t a : Atoms(r.get())) {
        if (a == wmDelete_) {
            return true;
        }
    }
    return false;
}

// _NET_SUPPORTED on the root names the hints the window manager acts on. Close relies on this, as
// a close request to a manager that does not know it would have no effect.
bool XcbForeignWindows::ManagerCloses() {
    auto r = PropertyReply(
        c_, xcb_get_property(c_, 0, root_, ewmh_._NET_SUPPORTED, XCB_ATOM_ATOM, 0, UINT32_MAX / 4));
    for (xcb_atom_t a : Atoms(r.get())) {
        if (a == ewmh_._NET_CLOSE_WINDOW) {
            return true;
        }
    }
    return false;
}

// True means the request was sent, not that the window has closed: its program may ask the user
// first or ignore it.
bool XcbForeignWindows::Close(uint32_t id) {
    // Killing the client instead would end all windows of its program.
    if (!Connected() || !TakesDelete(id)) {
        return false;
    }
    if (ManagerCloses()) {
        // Source 2: a pager or similar tool acting for the user.
        xcb_ewmh_request_close_window(&ewmh_, screenNumber_, id, XCB_CURRENT_TIME,
                                      XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
    } else {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = id;
        ev.type = wmProtocols_;
        ev.data.data32[0] = wmDelete_;
        ev.data.data32[1] = XCB_CURRENT_TIME;
        // With an empty event mask the server delivers the message to the client that created the
        // window, so nobody has to have selected it.
        xcb_send_event(c_, 0, id, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    }
    return xcb_flush(c_) > 0;
}

bool XcbForeignWindows::KeyHeld(HoldKey key) {
    Reply<xcb_query_pointer_reply_t> p(
        xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr));
    if (!p) {
        return false;
    }
    // Alt is taken to be Mod1, its usual place in the modifier map. The pointer reply carries the
    // modifier state, so no key events or keyboard grab are needed.
    uint16_t mask = key == HoldKey::Alt    ? XCB_MOD_MASK_1
                    : key == HoldKey::Ctrl ? XCB_MOD_MASK_CONTROL
                                           : XCB_MOD_MASK_SHIFT;
    return (p->mask & mask) != 0;
}

// Zero units are requested, so no value is transferred; the type in the reply is enough to tell
// that the property is set.
bool XcbForeignWindows::HasWmState(xcb_window_t w) {
    auto r = PropertyReply(c_, xcb_get_property(c_, 0, w, wmState_, wmState_, 0, 0));
    return r && r->type == wmState_;
}

std::string XcbForeignWindows::ClassUnderPointer() {
    if (!Connected()) {
        return {};
    }
    // The pointer's child of the root is the manager's frame, which has no
    // class: go down to the client, the window that carries WM_STATE.
    xcb_window_t w = root_;
    xcb_window_t client = 0;
    for (int depth = 0; depth < kDescendLimit && client == 0; ++depth) {
        // Each query names the child of `w` that holds the pointer. With a manager the usual path
        // is root, frame, client, so WM_STATE is found in the second round.
        Reply<xcb_query_pointer_reply_t> p(
            xcb_query_pointer_reply(c_, xcb_query_pointer(c_, w), nullptr));
        if (!p || p->child == XCB_WINDOW_NONE) {
            break;
        }
        w = p->child;
        if (HasWmState(w)) {
            client = w;
        }
    }
    if (client == 0) {
        // Without a manager a top-level window is its own client.
        client = w == root_ ? 0 : w;
    }
    if (client == 0) {
        return {};
    }
    // Asking for a class makes a window without one come back empty, just like one that closed
    // meanwhile. Own windows are hidden from the caller in the same way.
    std::optional<ForeignWindow> d = Describe({client}, true).front();
    if (!d || d->own) {
        return {};
    }
    return d->windowClass.empty() ? d->instance : d->windowClass;
}

} // namespace mornbell::platform
