/*
 * Plays timed sequences of animation, movement and speech with a desktop character for new mail,
 * reminder popups, due reminders, tips and a test. RunAgentScript runs one sequence on the calling
 * thread, and each sequence holds the character through a local AgentStage, so every early return
 * also releases it. Stages that overlap share a client count: the first loads and shows the
 * character, the last hides it. After each pause a script checks whether to go on, because the
 * wait may have been cut short or its occasion may have passed meanwhile.
 */
#include "notify/agent_scripts.h"

#include "common/own_lines.h"

namespace mornbell::notify {

// Lock-free, so of several threads that ask at once only one gets the turn. A refused call leaves
// the recorded time alone, so repeated attempts don't lengthen the gap. With a turn taken at
// 100000, a call at 179999 is refused and one at 180000 succeeds.
bool AgentShared::TakeMailTurn(int64_t nowMs) {
    int64_t last = lastMail_.load();
    while (true) {
        // INT64_MIN means no announcement yet; testing it first also keeps the subtraction from
        // overflowing.
        if (last != INT64_MIN && nowMs - last < kMailAnnouncementGapMs) {
            return false;
        }
        // On failure the exchange puts the current value into last, so the next pass checks the
        // gap against the time another thread just recorded.
        if (lastMail_.compare_exchange_weak(last, nowMs)) {
            return true;
        }
    }
}

AgentStage::AgentStage(AgentCharacter& character, ScriptEnv& env, AgentShared& shared)
    : character_(character), env_(env), shared_(shared) {}

AgentStage::~AgentStage() {
    // Only a stage that opened is counted. fetch_sub returns the count before the subtraction, so
    // 1 means this was the last holder.
    if (open_ && shared_.clients.fetch_sub(1) == 1) {
        character_.Hide();
    }
}

// Must succeed before the script plays anything. A false result leaves the stage uncounted, so its
// destructor does nothing.
bool AgentStage::Open() {
    if (shared_.Failed() || env_.FullScreenActive()) {
        return false;
    }
    // The previous count of 0 picks the one stage that loads and shows; later ones just join in.
    if (shared_.clients.fetch_add(1) == 0) {
        std::string error;
        if (!character_.Load(error)) {
            // Taken back here because open_ stays false and the destructor will not do it.
            shared_.clients.fetch_sub(1);
            // SetFailed is true for a single caller, which keeps the report to one per run even if
            // two loads fail.
            if (shared_.SetFailed() && shared_.reportFailure) {
                shared_.reportFailure(error);
            }
            return false;
        }
        character_.Show();
    }
    open_ = true;
    return true;
}

// The count includes this stage, so above 1 means another one holds the character too. A skipped
// greeting doesn't shorten the script, which still waits its usual pause.
void AgentStage::Play(const std::string& animation) {
    // Another stage greeted already.
    if (animation == "Greet" && shared_.clients.load() > 1) {
        return;
    }
    character_.Play(animation);
}

void AgentStage::Say(const std::string& text, SpeechMode mode) {
    if (mode == SpeechMode::Think) {
        character_.Think(text);
    } else {
        character_.Speak(text, mode == SpeechMode::Whisper);
    }
}

void AgentStage::MoveTo(int x, int y) {
    character_.MoveTo(x, y, 1000);
}

const char* AgentScriptName(AgentScript script) {
    switch (script) {
    case AgentScript::Mail:
        return "mail";
    case AgentScript::Popup:
        return "popup";
    case AgentScript::Reminders:
        return "reminders";
    case AgentScript::Tip:
        return "tip";
    case AgentScript::Test:
        // Test shares the final return, which also gives values outside the enum a name.
        break;
    }
    return "test";
}

// Inverts AgentScriptName by trying each script, so the spellings live in one place. A new script
// must be added to this list to be found. The match is exact, and out stays untouched when nothing
// matches.
bool AgentScriptFromName(const std::string& name, AgentScript& out) {
    for (AgentScript s : {AgentScript::Mail, AgentScript::Popup, AgentScript::Reminders,
                          AgentScript::Tip, AgentScript::Test}) {
        if (name == AgentScriptName(s)) {
            out = s;
            return true;
        }
    }
    return false;
}

namespace {

// Bundles the references that the sequences share for one run; it owns none of them.
struct Script {
    AgentCharacter& character;
    ScriptEnv& env;
    AgentShared& shared;
    SpeechMode mode;

    // A spot near the bottom right of the available area. For an area at 0,0 of 1920 x 1040 the
    // corner is 1770,840. The area is asked for again on each call.
    int CornerX() { return env.Screen().x + env.Screen().width - 150; }
    int CornerY() { return env.Screen().y + env.Screen().height - 200; }

    void Mail() {
        // The order matters: a visible mail page ends the script before a turn is taken, so it
        // doesn't hold back the next announcement.
        if (env.MailPageVisible() || !shared.TakeMailTurn(env.MonotonicMs())) {
            return;
        }
        AgentStage stage(character, env, shared);
        // The page is checked again because loading the character may take time. Returning here
        // lets the stage's destructor release it.
        if (!stage.Open() || env.MailPageVisible()) {
            return;
        }
        auto visible = [&] { return env.MailPageVisible(); };
        // The address step: a knock, a call to the user, or nothing.
        auto address = [&](int pause) {
            // The minute picks the variant: 7 % 3 is 1, so the user is addressed. False means the
            // pause was cut short; the default adds no pause and lets the caller go on.
            switch (env.Now().minute % 3) {
            case 0:
                stage.Say(env.Text(kTextKnock), mode);
                return stage.Wait(pause);
            case 1:
                stage.Say(env.Text(kTextAddress), mode);
                return stage.Wait(pause);
            default:
                return true;
            }
        };
        // The second picks one of four openings, for example 42 % 4 is 2 and plays Announce.
        switch (env.Now().second % 4) {
        case 0:
            stage.Play("Greet");
            if (!stage.Wait(2600)) {
                return;
            }
            stage.MoveTo(CornerX(), CornerY());
            if (!stage.Wait(4000) || visible()) {
                return;
            }
            stage.Play("GestureDown");
            if (!stage.Wait(2000) || visible()) {
                return;
            }
            stage.Say(env.Text(kTextMail1), mode);
            // The long last wait keeps the stage, and with it the character, until the text has
            // had its time.
            stage.Wait(18000);
            return;
        case 1:
            stage.Play("Search");
            if (!stage.Wait(9000) || visible() || !address(3000)) {
                return;
            }
            stage.Say(env.Text(kTextMail2), mode);
            stage.Wait(17000);
            return;
        case 2:
            stage.Play("Announce");
            if (!stage.Wait(4000) || visible() || !address(2000)) {
                return;
            }
            stage.Say(env.Text(kTextMail1), mode);
            stage.Wait(17000);
            return;
        default:
            stage.Play("Sad");
            if (!stage.Wait(4000) || visible() || !address(2000)) {
                return;
            }
            stage.Say(env.Text(kTextMail3), mode);
            stage.Wait(17000);
            return;
        }
    }

    void Popup() {
        std::optional<WindowRect> rect;
        // Looks up to 100 times, half a second apart, so it gives the window about 50 seconds to
        // appear. A wait cut short ends the script before any stage exists.
        for (int i = 0; i < 100 && !rect; ++i) {
            rect = env.ReminderWindow();
            if (!rect && !env.Wait(500)) {
                return;
            }
        }
        // Without the window the stage only greets and ends at its first
        // look for it.
        AgentStage stage(character, env, shared);
        if (!stage.Open()) {
            return;
        }
        // Tests only that the window still exists. The moves below keep using the rectangle found
        // first, even if the window has since been moved.
        auto there = [&] { return env.ReminderWindow().has_value(); };
        stage.Play("Greet");
        if (!stage.Wait(1200) || !rect || !there()) {
            return;
        }
        // To the left of the window, then later to its right: for left 600, right 900 and top 200
        // the points are 450,250 and 920,250.
        stage.MoveTo(rect->left - 150, rect->top + 50);
        if (!stage.Wait(2000) || !there()) {
            return;
        }
        stage.Play("GestureLeft");
        if (!stage.Wait(3000) || !there()) {
            return;
        }
        stage.MoveTo(rect->right + 20, rect->top + 50);
        if (!stage.Wait(1500) || !there()) {
            return;
        }
        stage.Play("GestureRight");
        if (!stage.Wait(1000) || !there()) {
            return;
        }
        stage.Say(env.Text(kTextKnock), mode);
        if (!stage.Wait(1900) || !there()) {
            return;
        }
        stage.Play("GetAttention");
        if (!stage.Wait(1400) || !there()) {
            return;
        }
        stage.Say(env.Text(kTextReminders2), mode);
        if (!stage.Wait(9000) || !there()) {
            return;
        }
        stage.Play("GetAttentionReturn");
        stage.Wait(1400);
    }

    void Reminders() {
        // Asked before the stage is made, so a reminder already dealt with never brings up the
        // character.
        if (!env.StillDue()) {
            return;
        }
        AgentStage stage(character, env, shared);
        if (!stage.Open()) {
            return;
        }
        auto due = [&] { return env.StillDue(); };
        stage.Play("Greet");
        if (!stage.Wait(1200) || !due()) {
            return;
        }
        // In the first half of a minute the character goes to the corner first; otherwise it stays
        // where it is.
        if (env.Now().second < 30) {
            stage.MoveTo(CornerX(), CornerY());
            if (!stage.Wait(4000) || !due()) {
                return;
            }
        }
        stage.Play("GetAttention");
        if (!stage.Wait(1400) || !due()) {
            return;
        }
        bool ok = false;
        // The clock is read afresh, so this choice doesn't follow from the one above. The two
        // texts have different pauses, which is why the result is kept in ok for one common check.
        if (env.Now().second % 2 == 1) {
            stage.Say(env.Text(kTextReminders2), mode);
            ok = stage.Wait(9000);
        } else {
            stage.Say(env.Text(kTextReminders1), mode);
            ok = stage.Wait(13000);
        }
        if (!ok || !due()) {
            return;
        }
        stage.Play("GetAttentionReturn");
        stage.Wait(1400);
    }

    void Tip() {
        std::optional<WindowRect> rect;
        // Polls like Popup, but a tip that is already closed ends the search at once.
        for (int i = 0; i < 100 && !rect; ++i) {
            if (env.TipClosed()) {
                return;
            }
            rect = env.TipWindow();
            if (!rect && !env.Wait(500)) {
                return;
            }
        }
        // A window that never appeared: nothing to stand beside.
        if (!rect || env.TipClosed()) {
            return;
        }
        AgentStage stage(character, env, shared);
        if (!stage.Open()) {
            return;
        }
        // One pause plus the check that the tip is still open; false for either reason ends the
        // script.
        auto step = [&](int ms) { return stage.Wait(ms) && !env.TipClosed(); };
        stage.Play("Greet");
        if (!step(1200)) {
            return;
        }
        stage.MoveTo(rect->left - 150, rect->top + 50);
        if (!step(2000)) {
            return;
        }
        int periods = 0;
        if (env.Now().second % 2 == 0) {
            stage.Play("Suggest");
            periods = 10;
        } else {
            stage.Play("GestureLeft");
            periods = 7;
        }
        // Stays beside the tip for 210 or 207 further seconds. Waiting in one-second steps lets
        // the character leave within about a second of the tip closing.
        for (int i = 0; i < periods + 200; ++i) {
            if (!step(1000)) {
                return;
            }
        }
    }

    // Depends on no window or reminder, so only a failed Open or an interrupted wait ends it
    // early.
    void Test() {
        AgentStage stage(character, env, shared);
        if (!stage.Open()) {
            return;
        }
        const ScreenArea a = env.Screen();
        stage.Play("Greet");
        if (!stage.Wait(1500)) {
            return;
        }
        // Offset by 100 from the middle of the area: 860,420 for 1920 x 1040 at 0,0.
        stage.MoveTo(a.x + a.width / 2 - 100, a.y + a.height / 2 - 100);
        if (!stage.Wait(1500)) {
            return;
        }
        stage.Play("Process");
        if (!stage.Wait(10000)) {
            return;
        }
        stage.Say(OwnText(kLineAgentThinkingSound), mode);
        if (!stage.Wait(700)) {
            return;
        }
        stage.Play("StopListening");
        if (!stage.Wait(1400)) {
            return;
        }
        stage.MoveTo(CornerX(), CornerY());
        if (!stage.Wait(4000)) {
            return;
        }
        stage.Play("Congratulate");
        if (!stage.Wait(3000)) {
            return;
        }
        stage.Say(env.Text(kTextTestDone), mode);
        stage.Wait(24000);
    }
};

} // namespace

// Blocks until the sequence ends. The character, env and shared objects must outlive the call,
// since the script holds only references.
void RunAgentScript(AgentScript script, AgentCharacter& character, ScriptEnv& env,
                    AgentShared& shared, SpeechMode mode) {
    Script s{character, env, shared, mode};
    switch (script) {
    case AgentScript::Mail:
        s.Mail();
        break;
    case AgentScript::Popup:
        s.Popup();
        break;
    case AgentScript::Reminders:
        s.Reminders();
        break;
    case AgentScript::Tip:
        s.Tip();
        break;
    case AgentScript::Test:
        s.Test();
        break;
    }
}

} // namespace mornbell::notify
