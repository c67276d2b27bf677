// The X11 side on a private Xvfb without a window manager: the listing from
// the root's children, titles and changes seen through the connection's
// news, the close request only to windows that take it, and the engine
// ending quietly when the server goes away.
#include "common/app_state.h"
#include "common/bounded_thread.h"
#include "platform/fake/fake_sound.h"
#include "platform/x11/xcb_foreign_windows.h"
#include "popupkiller/killer_engine.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace mornbell::platform {
namespace {

// Xvfb on a free display number, ended by the destructor or by Kill().
class PrivateXvfb {
public:
    // Starts the server in a child process and learns its display number through a pipe: with
    // -displayfd Xvfb picks a free number and writes it there, so "5" and a newline become ":5".
    // On any failure display_ stays empty, which the tests check first.
    PrivateXvfb() {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            // -noreset: the probe below must not reset the server as it leaves.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp",
                   "-screen", "0", "800x600x24", static_cast<char*>(nullptr));
            // _exit() ends the child without running the exit handlers and buffer flushes
            // inherited from the test process. It is reached only when execlp() fails.
            _exit(127);
        }
        // The parent's copy of the write end has to be closed before the read. Otherwise a child
        // that ends without writing would leave the read waiting for ever instead of returning 0.
        close(fds[1]);
        char buffer[32] = {};
        ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
        close(fds[0]);
        if (n > 0) {
            display_ = ":" + std::string(buffer, std::strcspn(buffer, "\n"));
        }
        // The number comes a moment before the server takes connections.
        for (int i = 0; i < 100 && !display_.empty(); ++i) {
            // xcb_connect() returns an object even when it fails, so the error is asked for
            // separately and the connection is released either way. With 100 tries and 20 ms
            // between them the wait is about two seconds.
            xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
            bool ok = xcb_connection_has_error(c) == 0;
            xcb_disconnect(c);
            if (ok) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~PrivateXvfb() { Kill(); }
    // Waits until the process has ended, so the server is really gone on return. Resetting pid_
    // turns the destructor's later call into a no-op.
    void Kill() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Another program's windows, made on a connection of the test's own.
class Client {
public:
    explicit Client(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    }
    ~Client() { xcb_disconnect(c_); }
    xcb_window_t Open(const std::string& instance, const std::string& cls, const std::string& title,
                      bool protocol) {
        xcb_window_t w = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, screen_->root, 0, 0, 320, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, 0, nullptr);
        // WM_CLASS holds two strings in one property, each ended by a zero byte: "chromium" and
        // "Chromium" make 18 bytes. The size is passed explicitly because the data contains zeros.
        std::string wmClass = instance + '\0' + cls + '\0';
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            static_cast<uint32_t>(wmClass.size()), wmClass.data());
        Retitle(w, title);
        // Only a window that lists WM_DELETE_WINDOW in WM_PROTOCOLS says it takes close requests.
        // Leaving the property out makes the window that Close() must refuse.
        if (protocol) {
            xcb_atom_t del = Atom("WM_DELETE_WINDOW");
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, Atom("WM_PROTOCOLS"), XCB_ATOM_ATOM,
                                32, 1, &del);
        }
        xcb_map_window(c_, w);
        // Another connection gives no ordering with this one. The round trip makes sure the server
        // has handled the requests before the test lists windows elsewhere.
        Sync();
        return w;
    }
    void Retitle(xcb_window_t w, const std::string& latin1) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            static_cast<uint32_t>(latin1.size()), latin1.data());
        Sync();
    }
    void Destroy(xcb_window_t w) {
        xcb_destroy_window(c_, w);
        Sync();
    }
    // True when a WM_DELETE_WINDOW request came for the window.
    bool AskedToClose(xcb_window_t w) {
        // The round trip also brings events that already wait at the server into the local queue,
        // which the loop then empties.
        Sync();
        while (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) {
            // The top bit of response_type marks events sent by another client, as close requests
            // are, so it is masked off before the comparison.
            if ((ev->response_type & 0x7F) == XCB_CLIENT_MESSAGE &&
                reinterpret_cast<xcb_client_message_event_t*>(ev)->window == w) {
                asked_ = true;
            }
            std::free(ev);
        }
        return asked_;
    }

private:
    xcb_atom_t Atom(const char* name) {
        auto* r = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        xcb_atom_t a = r ? r->atom : 0;
        std::free(r);
        return a;
    }
    // Asks for the input focus only to wait for the reply. The server handles one client's
    // requests in order, so a reply means that all earlier ones are done.
    void Sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
    xcb_connection_t* c_;
    xcb_screen_t* screen_;
    // Stays true once a request was seen, for the client as a whole and not per window. A check
    // that expects false must therefore come before the first request.
    bool asked_ = false;
};

// The pointer leads into the given list and is valid only until that list is assigned again. Null
// means the window is not listed.
const ForeignWindow* Find(const std::vector<ForeignWindow>& list, uint32_t id) {
    for (const ForeignWindow& w : list) {
        if (w.id == id) {
            return &w;
        }
    }
    return nullptr;
}

// Changes are made on one connection and observed on another. The view is connected before the
// windows exist, and the same view is then listed repeatedly, so it has to follow new, retitled
// and destroyed windows.
TEST(XcbWindows, WithoutAManagerListsTheRootsChildrenAndFollowsChanges) {
    PrivateXvfb x;
    ASSERT_FALSE(x.Display().empty());
    Client other(x.Display());
    auto windows = XcbForeignWindows::Connect(x.Display().c_str());
    ASSERT_NE(windows, nullptr) << x.Display();
    xcb_window_t a = other.Open("chromium", "Chromium", "caf\xE9", true);
    xcb_window_t bare = other.Open("xedit", "Xedit", "no protocol", false);

    std::vector<ForeignWindow> list = windows->List();
    ASSERT_NE(Find(list, a), nullptr);
    EXPECT_EQ(Find(list, a)->title, "caf\xC3\xA9") << "Latin-1 WM_NAME read as UTF-8";
    EXPECT_EQ(Find(list, a)->windowClass, "Chromium");
    EXPECT_EQ(Find(list, a)->width, 320);
    EXPECT_TRUE(Find(list, a)->deleteProtocol);
    ASSERT_NE(Find(list, bare), nullptr);
    EXPECT_FALSE(Find(list, bare)->deleteProtocol);

    // The next lists see what changed, and only that is read again.
    other.Retitle(a, "casino");
    xcb_window_t later = other.Open("chromium", "Chromium", "later", true);
    list = windows->List();
    ASSERT_NE(Find(list, a), nullptr);
    EXPECT_EQ(Find(list, a)->title, "casino");
    EXPECT_NE(Find(list, later), nullptr);
    other.Destroy(later);
    list = windows->List();
    EXPECT_EQ(Find(list, later), nullptr);

    // After a rest the list is read afresh.
    windows->Rest();
    other.Retitle(a, "after the rest");
    list = windows->List();
    ASSERT_NE(Find(list, a), nullptr);
    EXPECT_EQ(Find(list, a)->title, "after the rest");

    EXPECT_FALSE(windows->Close(bare)) << "a window without the protocol is never asked";
    EXPECT_FALSE(other.AskedToClose(bare));
    EXPECT_TRUE(windows->Close(a));
    bool asked = false;
    // The request crosses two connections, so it may arrive a little later. The loop allows about
    // one second and stops at the first sight of it.
    for (int i = 0; i < 100 && !asked; ++i) {
        asked = other.AskedToClose(a);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(asked) << "WM_DELETE_WINDOW sent to the window itself";
    // The client only notes the request and does not destroy its window, so the window must still
    // be there.
    EXPECT_TRUE(windows->Exists(a));
    EXPECT_FALSE(windows->Exists(0x7FFFFF));
}

// Lets the engine run without a user interface: posted work runs at once on the calling thread,
// and every question gets its cancel answer, so nothing waits.
class NullBridge : public UiBridge {
public:
    void post(std::function<void()> fn) override { fn(); }
    int ask(const UiPrompt& p) override { return p.cancelAnswer; }
};

TEST(XcbWindows, EngineEndsQuietlyWhenTheServerGoes) {
    test::TempSettingsStore store;
    CSettingsKey key;
    ASSERT_TRUE(key.OpenOrCreate(Hive::CurrentUser, kWindowsToKillKey));
    ASSERT_TRUE(key.WriteString("_ENABLE_IE", "1"));
    // Cleared before the engine starts, so that a stop left in this global flag cannot end the
    // thread in place of the lost server.
    g_stopThreads = 0;
    auto x = std::make_unique<PrivateXvfb>();
    ASSERT_FALSE(x->Display().empty());
    std::shared_ptr<XcbForeignWindows> windows = XcbForeignWindows::Connect(x->Display().c_str());
    ASSERT_NE(windows, nullptr);
    auto waiter = std::make_shared<popupkiller::ThreadStepWaiter>();
    NullBridge bridge;
    FakeSound sound;
    auto engine = std::make_shared<popupkiller::KillerEngine>(
        popupkiller::KillerEngine::Parts{*windows, *waiter, bridge, sound, nullptr});
    engine->Start(1, true);
    // The thread's function holds shared pointers to the engine and to the windows and waiter it
    // works with, so they stay alive as long as the thread may use them.
    BoundedThread thread([engine, windows, waiter] { engine->Run(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Still running after 300 ms, so the end seen below is caused by the server's going and not by
    // an engine that stopped by itself.
    EXPECT_FALSE(thread.Finished());
    x->Kill();
    EXPECT_TRUE(thread.WaitFor(5000)) << "the passes end with the display";
    EXPECT_FALSE(windows->Connected());
    EXPECT_TRUE(windows->List().empty());
}

} // namespace
} // namespace mornbell::platform
