/*
 * Plays the assistant character's scripts beside the running program. An announcement reads the
 * settings for the present time and, if its occasion is ticked, calls Run, which gives the script
 * a thread and a stop flag of its own. On that thread WindowCharacter and Env stand between script
 * and windows: the first posts requests to the UI thread, the second asks it questions and waits
 * for answers. The character windows are kept by folder name and reused. A click on one of them,
 * or Shutdown, sets the stop flags, which Env::Wait notices.
 */
#include "notify/ui/assistant_part.h"

#include "common/app_state.h"
#include "common/language_table.h"
#include "common/own_lines.h"
#include "common/path_case.h"
#include "common/settings_key.h"
#include "notify/agent_settings.h"
#include "notify/character_description.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include <chrono>
#include <future>
#include <thread>

namespace mornbell::notify {
namespace {

// Runs fn on the UI thread and waits for its answer; the fallback when the
// UI does not answer in time (it is shutting down).
template <class T> T AskUi(UiBridge& bridge, std::function<T()> fn, T fallback) {
    // Shared with the posted function: after a timeout this side has gone, and a late answer still
    // needs a promise to be put into.
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> answer = promise->get_future();
    bridge.post([promise, fn = std::move(fn)] { promise->set_value(fn()); });
    if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        return fallback;
    }
    return answer.get();
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    // The 1 asks for existing atoms only, so a name the server has never seen gives XCB_ATOM_NONE
    // instead of being created.
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 1, static_cast<uint16_t>(strlen(name)), name), nullptr);
    xcb_atom_t atom = r != nullptr ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return atom;
}

// The active window has _NET_WM_STATE_FULLSCREEN (a film, a talk).
bool ActiveWindowFullScreen() {
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns an object even when it fails, so the error has to be asked for, and the
    // object released all the same.
    if (xcb_connection_has_error(c) != 0) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    // Steps to the screen that the display name selects; its root window carries the active
    // window's id.
    for (int i = 0; i < screenNumber && it.rem > 0; ++i) {
        xcb_screen_next(&it);
    }
    bool full = false;
    const xcb_atom_t active = Atom(c, "_NET_ACTIVE_WINDOW");
    const xcb_atom_t state = Atom(c, "_NET_WM_STATE");
    const xcb_atom_t fullscreen = Atom(c, "_NET_WM_STATE_FULLSCREEN");
    xcb_get_property_reply_t* a = xcb_get_property_reply(
        c, xcb_get_property(c, 0, it.data->root, active, XCB_ATOM_WINDOW, 0, 1), nullptr);
    // The length is in bytes and a window id takes four. A window manager that does not set the
    // property leaves it at 0, and the answer is false.
    if (a != nullptr && xcb_get_property_value_length(a) >= 4) {
        xcb_window_t w = *static_cast<xcb_window_t*>(xcb_get_property_value(a));
        xcb_get_property_reply_t* s = xcb_get_property_reply(
            c, xcb_get_property(c, 0, w, state, XCB_ATOM_ATOM, 0, 32), nullptr);
        if (s != nullptr) {
            // Bytes to atoms: a window with two states gives 8 bytes, so n is 2. The request above
            // reads at most 32 atoms.
            int n = xcb_get_property_value_length(s) / 4;
            auto* atoms = static_cast<xcb_atom_t*>(xcb_get_property_value(s));
            for (int i = 0; i < n; ++i) {
                full = full || atoms[i] == fullscreen;
            }
        }
        free(s);
    }
    free(a);
    xcb_disconnect(c);
    return full;
}

std::optional<WindowRect> RectOf(QWidget* w) {
    if (w == nullptr || !w->isVisible()) {
        return std::nullopt;
    }
    QRect g = w->frameGeometry();
    // QRect's right() and bottom() are the last pixel inside; WindowRect gets the first one
    // outside. A window at x = 100 that is 200 wide has right() 299 and gives 300.
    return WindowRect{g.left(), g.top(), g.right() + 1, g.bottom() + 1};
}

} // namespace

// The default character's window, reached through the UI thread.
class AssistantPart::WindowCharacter final : public AgentCharacter {
public:
    explicit WindowCharacter(AssistantPart& part) : part_(part) {}

    // Called from a script's thread. The window is found or made on the UI thread, where Qt
    // requires widgets to live, and the script waits for the outcome. On failure folder_ keeps its
    // value and error names the character's path and the reason.
    bool Load(std::string& error) override {
        std::string folder = DefaultCharacterFolder();
        auto result =
            AskUi<std::pair<bool, std::string>>(part_.bridge_,
                                                [this, folder]() -> std::pair<bool, std::string> {
                                                    std::string why;
                                                    CCharacterWindow* w =
                                                        part_.WindowFor(folder, why);
                                                    if (w != nullptr) {
                                                        // Other scripts may be reading folder_ in Post at
                                                        // this moment.
                                                        std::lock_guard lock(mutex_);
                                                        folder_ = folder;
                                                    }
                                                    return {w != nullptr, why};
                                                },
                                                {false, "the program is ending"});
        if (!result.first) {
            error = OwnText(
                kLineAgentCannotLoad,
                {ResolveName(ResolveName(part_.options_.programFolder, "Characters"), folder),
                 result.second});
        }
        return result.first;
    }
    void Show() override { Post(Request(CharacterRequest::Kind::Show)); }
    void Hide() override { Post(Request(CharacterRequest::Kind::Hide)); }
    void Play(const std::string& animation) override {
        Post({CharacterRequest::Kind::Play, animation});
    }
    void Speak(const std::string& text, bool whisper) override {
        Post({CharacterRequest::Kind::Speak, text, whisper});
    }
    void Think(const std::string& text) override { Post({CharacterRequest::Kind::Think, text}); }
    void MoveTo(int x, int y, int durationMs) override {
        // The values are positional: kind, text, whisper, x, y, duration. A new field in
        // CharacterRequest has to come after these or be added here.
        Post({CharacterRequest::Kind::Move, {}, false, x, y, durationMs});
    }

private:
    static CharacterRequest Request(CharacterRequest::Kind kind) {
        CharacterRequest r;
        r.kind = kind;
        return r;
    }
    // Returns without waiting for the window to act. The folder is copied under the lock and the
    // window looked up by name on the UI thread, so a request whose window does not exist is
    // dropped there.
    void Post(CharacterRequest r) {
        std::string folder;
        {
            std::lock_guard lock(mutex_);
            folder = folder_;
        }
        part_.bridge_.post([part = &part_, folder, r = std::move(r)] {
            if (CCharacterWindow* w = part->Window(folder)) {
                w->Perform(r);
            }
        });
    }

    AssistantPart& part_;
    // The character the stages show: set by the first stage's Load on the
    // UI thread, read by every script's requests.
    std::mutex mutex_;
    std::string folder_;
};

class AssistantPart::Env final : public ScriptEnv {
public:
    Env(AssistantPart& part, std::shared_ptr<std::atomic<bool>> stop)
        : part_(part), stop_(std::move(stop)) {}

    DayTime Now() override { return part_.options_.now ? part_.options_.now() : LocalDayTime(); }
    // The steady clock does not jump when the system time is set; only differences between two
    // readings mean anything.
    int64_t MonotonicMs() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    bool Wait(int ms) override {
        // Short steps, so that the program's end or a click ends the pause.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (true) {
            // Tested before the time, so even Wait(0) reports a stop. False tells the script to
            // end, true that the whole pause has passed.
            if (g_stopThreads != 0 || stop_->load()) {
                return false;
            }
            auto now = std::chrono::steady_clock::now();
            if (now >= until) {
                return true;
            }
            // A pause of 120 ms sleeps 50, 50 and then about 20 ms, so a stop is noticed within
            // about 50 ms.
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                until - now, std::chrono::milliseconds(50)));
        }
    }
    ScreenArea Screen() override {
        return AskUi<ScreenArea>(
            part_.bridge_,
            [] {
                QScreen* s = QGuiApplication::primaryScreen();
                // availableGeometry leaves out panels and docks. Without a screen, or without an
                // answer in time, 1024 by 768 is assumed.
                QRect a = s != nullptr ? s->availableGeometry() : QRect(0, 0, 1024, 768);
                return ScreenArea{a.x(), a.y(), a.width(), a.height()};
            },
            ScreenArea{0, 0, 1024, 768});
    }
    bool MailPageVisible() override {
        auto& f = part_.options_.mailPageVisible;
        // Without a callback the answer is no, and the UI thread is not asked.
        return f && AskUi<bool>(part_.bridge_, f, false);
    }
    std::optional<WindowRect> ReminderWindow() override {
        return AskUi<std::optional<WindowRect>>(
            part_.bridge_, [this] { return RectOf(part_.popup_.data()); }, std::nullopt);
    }
    std::optional<WindowRect> TipWindow() override {
        return AskUi<std::optional<WindowRect>>(
            part_.bridge_,
            []() -> std::optional<WindowRect> {
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    // The tip window is found by its class name, as no pointer to it is kept here;
                    // renaming that class would make this answer nothing, without a compile error.
                    if (w->inherits("mornbell::CTipOfTheDay") && w->isVisible()) {
                        return RectOf(w);
                    }
                }
                return std::nullopt;
            },
            std::nullopt);
    }
    bool TipClosed() override { return part_.tipClosed_.load(); }
    bool StillDue() override {
        auto& f = part_.options_.remindersPending;
        return f && AskUi<bool>(part_.bridge_, f, false);
    }
    bool FullScreenActive() override {
        // The default check opens its own X connection, so it runs on the script's thread and does
        // not need the UI thread.
        return part_.options_.fullScreenActive ? part_.options_.fullScreenActive()
                                               : ActiveWindowFullScreen();
    }

private:
    AssistantPart& part_;
    // Shared with stops_: the flag outlives its entry there, as long as the script still looks at
    // it.
    std::shared_ptr<std::atomic<bool>> stop_;
};

AssistantPart::AssistantPart(Options options, UiBridge& bridge)
    : options_(std::move(options)), bridge_(bridge) {
    // One character object serves every script; a supplied one takes the place of the windows
    // altogether.
    character_ = options_.character ? options_.character : std::make_shared<WindowCharacter>(*this);
    shared_.reportFailure = [this](const std::string& error) {
        UiPrompt p;
        p.caption = g_productTitle.empty() ? "Mornbell" : g_productTitle;
        p.text = error;
        p.iconKind = 16;
        p.buttons = {Lang(50)};
        // Answers count the buttons from 1, so closing the box equals its single button.
        p.cancelAnswer = 1;
        bridge_.ask(p);
    };
}

AssistantPart::~AssistantPart() {
    Shutdown();
}

std::string AssistantPart::Unavailable() {
    // Qt runs on an X server (XWayland included) or the windows cannot be
    // shaped and kept above the others.
    if (QGuiApplication::platformName() != "xcb") {
        return OwnText(kLineAgentNeedsX11);
    }
    return {};
}

CCharacterWindow* AssistantPart::Window(const std::string& folder) const {
    auto it = windows_.find(folder);
    return it != windows_.end() ? it->second.get() : nullptr;
}

// Loads a character once per folder and then reuses its window. A failed load leaves nothing in
// windows_, so the next stage tries again.
CCharacterWindow* AssistantPart::WindowFor(const std::string& folder, std::string& error) {
    if (CCharacterWindow* w = Window(folder)) {
        return w;
    }
    CharacterFolder f =
        InspectCharacterFolder(ResolveName(options_.programFolder, "Characters"), folder);
    auto window = std::make_unique<CCharacterWindow>(options_.speak);
    if (!window->Load(f, error)) {
        return nullptr;
    }
    // A click on any character stops all running scripts, not just the one on show.
    QObject::connect(window.get(), &CCharacterWindow::clicked, [this] { EndStages(); });
    // Taken before the move, after which window is empty.
    CCharacterWindow* w = window.get();
    windows_[folder] = std::move(window);
    return w;
}

void AssistantPart::Run(AgentScript script, SpeechMode mode) {
    // The display is checked only for the built-in windows; a supplied character runs on any
    // platform.
    if (stopped_ || (!options_.character && !Unavailable().empty())) {
        return;
    }
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(mutex_);
    // Finished scripts leave the list.
    for (size_t i = 0; i < scripts_.size();) {
        if (scripts_[i]->Finished()) {
            scripts_[i]->WaitFor(0);
            // Both lists lose the same index, so scripts_[i] and stops_[i] stay a pair. i does not
            // advance, because the next script has moved into this place.
            scripts_.erase(scripts_.begin() + static_cast<long>(i));
            stops_.erase(stops_.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
    stops_.push_back(stop);
    scripts_.push_back(std::make_unique<BoundedThread>([this, script, mode, stop] {
        // Env belongs to this one run, while character_ and shared_ are common to all scripts.
        Env env(*this, stop);
        RunAgentScript(script, *character_, env, shared_, mode);
    }));
}

// Runs whatever occasions are ticked; only the speech mode comes from the settings.
void AssistantPart::RunTest() {
    Run(AgentScript::Test, TakeAgentSettings(LocalDayTime()).mode);
}

void AssistantPart::AnnounceNewMail() {
    AgentSettings s = TakeAgentSettings(LocalDayTime());
    if (s.mail) {
        Run(AgentScript::Mail, s.mode);
    }
}

void AssistantPart::AnnounceReminderWindow(QWidget* popup) {
    AgentSettings s = TakeAgentSettings(LocalDayTime());
    if (s.reminders) {
        // Set before Run, so that the script's first question about the reminder window already
        // finds this popup.
        popup_ = popup;
        Run(AgentScript::Popup, s.mode);
    }
}

void AssistantPart::AnnounceReminders() {
    AgentSettings s = TakeAgentSettings(LocalDayTime());
    if (s.reminders) {
        Run(AgentScript::Reminders, s.mode);
    }
}

// Called with false when the tip opens and true when it closes. Closing starts nothing: it sets
// the flag that a running script reads through TipClosed, even if the occasion has been unticked
// meanwhile.
void AssistantPart::AccompanyTip(bool closed) {
    tipClosed_ = closed;
    if (closed) {
        return;
    }
    AgentSettings s = TakeAgentSettings(LocalDayTime());
    if (s.others) {
        Run(AgentScript::Tip, s.mode);
    }
}

void AssistantPart::Offer() {
    // The offer is made once, and only where a character can be shown.
    if (AgentConfigured() || (!options_.character && !Unavailable().empty())) {
        return;
    }
    CharacterFolder f = InspectCharacterFolder(ResolveName(options_.programFolder, "Characters"),
                                               DefaultCharacterFolder());
    // Never shown: it tests whether the default character really loads, so that nothing is offered
    // that could not appear.
    CCharacterWindow probe;
    std::string error;
    if (!probe.Load(f, error)) {
        return;
    }
    UiPrompt p;
    p.caption = Lang(403);
    p.text = Lang(1244);
    p.iconKind = 32;
    p.buttons = {Lang(195), Lang(196)};
    p.cancelAnswer = 2;
    ConfirmSetup c;
    c.message = p.text;
    c.title = p.caption;
    c.iconKind = kIconQuestion;
    c.buttonSet = kButtonsYesNo;
    c.enlargeSteps = 10;
    c.countdownSeconds = 120;
    c.countdownPressesFirst = false;
    p.confirm = c;
    // 1 is the first button, yes. Closing the question gives cancelAnswer, 2, and so counts as no.
    bool yes = bridge_.ask(p) == 1;
    if (yes && options_.offerYes && !options_.offerYes()) {
        return; // access refused: the offer comes again at the next start
    }
    CSettingsKey root;
    if (root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot)) {
        root.WriteString(kAgentMailValue, "0");
    }
}

// Only sets the flags and does not wait; each script ends at its next look at its flag.
void AssistantPart::EndStages() {
    std::lock_guard lock(mutex_);
    for (auto& s : stops_) {
        s->store(true);
    }
}

int AssistantPart::Running() {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (auto& t : scripts_) {
        // Finished scripts stay in the list until the next Run, so the list's size would count too
        // many.
        n += t->Finished() ? 0 : 1;
    }
    return n;
}

void AssistantPart::Shutdown() {
    // The first call does the work and later ones, the destructor's included, return at once. The
    // same flag makes Run refuse new scripts from here on.
    if (stopped_.exchange(true)) {
        return;
    }
    EndStages();
    std::vector<std::unique_ptr<BoundedThread>> scripts;
    {
        std::lock_guard lock(mutex_);
        // Moved out so that the wait below runs without the lock. processEvents may deliver a
        // click on a character, and EndStages would then lock mutex_ a second time on this same
        // thread.
        scripts.swap(scripts_);
    }
    // A script asking the UI thread waits for it; the UI thread is here, so
    // the answers are given while waiting.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
    for (auto& t : scripts) {
        // The two seconds are shared by all scripts, not granted to each: if the first uses them
        // up, the others get no further waiting.
        while (!t->Finished() && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        t->WaitFor(0);
    }
    // Comes after the wait, since processEvents above may still bring requests for these windows.
    windows_.clear();
}

} // namespace mornbell::notify
