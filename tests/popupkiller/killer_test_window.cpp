// One top-level window for the window killer's tests: chosen instance,
// class, title, size and type; prints "delete <title>" when asked to close
// and ends. Options:
//   --instance I --class C --title T --size WxH
//   --type normal|dialog|dock|splash|none   (default normal)
//   --no-protocol      no WM_DELETE_WINDOW in WM_PROTOCOLS
//   --latin1           the title only as a Latin-1 WM_NAME
//   --retitle MS T     takes the title T after MS milliseconds
#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Sends the request and waits for the reply, so each call is a round trip to the server. The 0
// argument has the atom created if it does not exist yet. A failed request gives 0, and the reply
// must be freed by the caller of xcb.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, cookie, nullptr);
    xcb_atom_t a = r ? r->atom : 0;
    std::free(r);
    return a;
}

void SetText(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type,
             const std::string& text) {
    // The length is passed in bytes and does not depend on a closing NUL, so the text may hold
    // NULs itself, as the class property does.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, prop, type, 8,
                        static_cast<uint32_t>(text.size()), text.data());
}

// UTF-8 to Latin-1 for the --latin1 form (characters above 0xFF become '?').
std::string Latin1(const std::string& in) {
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        unsigned char ch = static_cast<unsigned char>(in[i]);
        if (ch < 0x80) {
            out += static_cast<char>(ch);
        } else if ((ch & 0xE0) == 0xC0 && i + 1 < in.size()) {
            // Two bytes make one character: C3 A9 gives (3 << 6) | 0x29 = 0xE9. C4 80 gives 0x100,
            // one past the Latin-1 range, and becomes '?'.
            int cp = ((ch & 0x1F) << 6) | (static_cast<unsigned char>(in[++i]) & 0x3F);
            out += cp <= 0xFF ? static_cast<char>(cp) : '?';
        } else {
            // A longer sequence becomes a single '?', because its continuation bytes are passed
            // over: E2 80 94 gives one mark, not three.
            out += '?';
            while (i + 1 < in.size() && (static_cast<unsigned char>(in[i + 1]) & 0xC0) == 0x80) {
                ++i;
            }
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    std::string instance = "testwin", cls = "Testwin", title = "test window", type = "normal";
    std::string retitle;
    int width = 300, height = 200, retitleMs = -1;
    bool protocol = true, latin1 = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the following argument and moves i past it. At the end of the line it gives an
        // empty string, so --retitle without values means 0 ms and an empty title.
        auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (a == "--instance") {
            instance = next();
        } else if (a == "--class") {
            cls = next();
        } else if (a == "--title") {
            title = next();
        } else if (a == "--size") {
            std::sscanf(next().c_str(), "%dx%d", &width, &height);
        } else if (a == "--type") {
            type = next();
        } else if (a == "--no-protocol") {
            protocol = false;
        } else if (a == "--latin1") {
            latin1 = true;
        } else if (a == "--retitle") {
            retitleMs = std::atoi(next().c_str());
            retitle = next();
        } else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }
    int screenNo = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNo);
    // xcb_connect does not return null when it fails, so the error has to be read from the
    // connection.
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNo; ++i) {
        xcb_screen_next(&it);
    }
    xcb_screen_t* screen = it.data;
    xcb_window_t w = xcb_generate_id(c);
    // The values must stand in the order of their mask bits, the back pixel before the event mask.
    uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, static_cast<uint16_t>(width),
                      static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    // WM_CLASS holds two strings, each closed by a NUL. The defaults give "testwin", NUL,
    // "Testwin", NUL, 16 bytes in all.
    std::string wmClass = instance + '\0' + cls + '\0';
    SetText(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, wmClass);
    xcb_atom_t utf8 = Atom(c, "UTF8_STRING");
    xcb_atom_t netName = Atom(c, "_NET_WM_NAME");
    auto setTitle = [&](const std::string& t) {
        // In this form _NET_WM_NAME is not set at all, so a reader has to fall back on WM_NAME.
        if (latin1) {
            SetText(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, Latin1(t));
        } else {
            SetText(c, w, netName, utf8, t);
            SetText(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, Latin1(t));
        }
    };
    setTitle(title);
    xcb_atom_t protocols = Atom(c, "WM_PROTOCOLS");
    xcb_atom_t del = Atom(c, "WM_DELETE_WINDOW");
    if (protocol) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, protocols, XCB_ATOM_ATOM, 32, 1, &del);
    }
    if (type != "none") {
        // The option's word goes straight into the atom's name, so dialog becomes
        // _NET_WM_WINDOW_TYPE_DIALOG. With none the property is left out altogether.
        std::string name = "_NET_WM_WINDOW_TYPE_";
        for (char ch : type) {
            name += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        }
        xcb_atom_t t = Atom(c, name.c_str());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, Atom(c, "_NET_WM_WINDOW_TYPE"),
                            XCB_ATOM_ATOM, 32, 1, &t);
    }
    uint32_t pid = static_cast<uint32_t>(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, Atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32,
                        1, &pid);
    // The properties are set before the window is mapped, so whoever sees it appear finds them in
    // place. The flush sends the buffered requests before "ready" is printed.
    xcb_map_window(c, w);
    xcb_flush(c);
    std::printf("ready 0x%x\n", w);
    std::fflush(stdout);

    auto start = std::chrono::steady_clock::now();
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    for (;;) {
        int timeout = -1;
        if (retitleMs >= 0) {
            auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count();
            // Only the time still left is waited: with 500 ms asked for and 120 gone, 380. Without
            // a pending title the timeout stays -1, and poll sleeps until the connection has
            // something.
            timeout = elapsed >= retitleMs ? 0 : static_cast<int>(retitleMs - elapsed);
        }
        poll(&fd, 1, timeout);
        // poll may also wake early for an event, so the clock is checked again. title changes as
        // well because the delete line prints it, and -1 keeps this from happening twice.
        if (retitleMs >= 0 &&
            std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(retitleMs)) {
            setTitle(retitle);
            title = retitle;
            retitleMs = -1;
            xcb_flush(c);
            std::printf("retitled\n");
            std::fflush(stdout);
        }
        // xcb can read several events at once into its own queue, where poll no longer sees them,
        // so the queue is emptied before the next wait.
        while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
            bool quit = false;
            // The top bit marks an event sent by another client, as a close request is. Without
            // the mask, type 33 would read as 161 and be missed.
            if ((ev->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
                auto* cm = reinterpret_cast<xcb_client_message_event_t*>(ev);
                if (cm->type == protocols && cm->data.data32[0] == del) {
                    std::printf("delete %s\n", title.c_str());
                    std::fflush(stdout);
                    quit = true;
                }
            }
            std::free(ev);
            if (quit) {
                xcb_disconnect(c);
                return 0;
            }
        }
        // On a lost connection poll would return at once each time and the loop would spin, so the
        // program ends with 1.
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return 1;
        }
    }
}
