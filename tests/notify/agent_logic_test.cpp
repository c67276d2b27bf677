/*
 * Checks the talking character's rules without a screen or real time: when it speaks, whispers or
 * thinks, which texts it uses, how its description and picture strips are read, and what each
 * script asks of it. A script test builds a PlanWorld, runs RunAgentScript against a PlanRecorder
 * passed in both roles the script needs, then compares the recorded requests and often the length
 * in milliseconds. AgentShared carries what runs have in common, namely the mail turn, the failure
 * report and the count of open stages, so a test that needs a clean start uses a new one.
 */
#include "common/language_table.h"
#include "notify/agent_plan.h"
#include "notify/agent_scripts.h"
#include "notify/agent_settings.h"
#include "notify/character_description.h"
#include "tests/support/temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace mornbell;
using namespace mornbell::notify;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// --- speech modes and texts --------------------------------------------------

struct ModeCase {
    long think;
    bool whisper;
    DayTime start, end, now;
    SpeechMode want;
};

// Think wins even inside a whisper period. A period whose start is later than its end runs over
// midnight: from 23:00 to 8:00, both 23:30 and 7:59 whisper and 12:00 does not. Both ends are
// exclusive to the second, so 23:00:00 still speaks and 23:00:01 whispers.
TEST(AgentSpeechMode, WhisperPeriodsThinkWins) {
    const ModeCase cases[] = {
        {0, true, {23, 0, 0}, {8, 0, 0}, {23, 30, 0}, SpeechMode::Whisper},
        {0, true, {23, 0, 0}, {8, 0, 0}, {7, 59, 0}, SpeechMode::Whisper},
        {0, true, {23, 0, 0}, {8, 0, 0}, {23, 0, 0}, SpeechMode::Speak},
        {0, true, {23, 0, 0}, {8, 0, 0}, {8, 0, 0}, SpeechMode::Speak},
        {0, true, {23, 0, 0}, {8, 0, 0}, {23, 0, 1}, SpeechMode::Whisper},
        {0, true, {23, 0, 0}, {8, 0, 0}, {12, 0, 0}, SpeechMode::Speak},
        {0, true, {13, 0, 0}, {14, 0, 0}, {13, 30, 0}, SpeechMode::Whisper},
        {0, true, {13, 0, 0}, {14, 0, 0}, {14, 30, 0}, SpeechMode::Speak},
        {0, true, {13, 0, 0}, {14, 0, 0}, {12, 30, 0}, SpeechMode::Speak},
        // Equal times: all day but that second.
        {0, true, {10, 0, 0}, {10, 0, 0}, {10, 0, 0}, SpeechMode::Speak},
        {0, true, {10, 0, 0}, {10, 0, 0}, {3, 0, 0}, SpeechMode::Whisper},
        {0, false, {23, 0, 0}, {8, 0, 0}, {23, 30, 0}, SpeechMode::Speak},
        {1, true, {23, 0, 0}, {8, 0, 0}, {23, 30, 0}, SpeechMode::Think},
        {7, false, {23, 0, 0}, {8, 0, 0}, {12, 0, 0}, SpeechMode::Think},
    };
    for (const ModeCase& c : cases) {
        SpeechModeValues v{c.think, c.whisper, c.start, c.end};
        EXPECT_EQ(DecideSpeechMode(v, c.now), c.want)
            << c.now.hour << ":" << c.now.minute << ":" << c.now.second << " think " << c.think;
    }
}

// TakeAgentSettings returns a snapshot for the given time of day and also publishes the mode in
// g_agentSpeechMode, as 2 for whisper and 0 for speak. A new snapshot therefore replaces the mode
// the last one left.
TEST(AgentSpeechMode, SnapshotReadsTheStoreAndSetsTheMode) {
    test::TempSettingsStore store;
    CSettingsKey root;
    ASSERT_TRUE(root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot));
    // The root key exists by now but holds no values, and that alone does not count as configured.
    EXPECT_FALSE(AgentConfigured());
    AgentSettings none = TakeAgentSettings({12, 0, 0});
    EXPECT_FALSE(none.mail || none.reminders || none.others);
    root.WriteString(kAgentMailValue, "1");
    root.WriteString(kAgentWhisperValue, "1");
    root.WriteString(kAgentWhisperHour1Value, "13");
    root.WriteString(kAgentWhisperMinute1Value, "0");
    root.WriteString(kAgentWhisperHour2Value, "14");
    root.WriteString(kAgentWhisperMinute2Value, "0");
    AgentSettings s = TakeAgentSettings({13, 30, 0});
    EXPECT_TRUE(s.mail);
    EXPECT_FALSE(s.reminders);
    EXPECT_EQ(s.mode, SpeechMode::Whisper);
    EXPECT_EQ(g_agentSpeechMode.load(), 2);
    EXPECT_TRUE(AgentConfigured());
    root.WriteString(kAgentWhisperValue, "0");
    EXPECT_EQ(TakeAgentSettings({13, 30, 0}).mode, SpeechMode::Speak);
    EXPECT_EQ(g_agentSpeechMode.load(), 0);
}

// A line with nothing stored falls back to the language table. Stored alternatives come back
// unsplit, bar included; choosing one is PickAlternative's work.
TEST(AgentText, CustomTextsOnlyWhenOnAndStored) {
    test::TempSettingsStore store;
    CSettingsKey root;
    ASSERT_TRUE(root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot));
    const std::string line1216 = AgentText(1216);
    root.WriteString("_Setup_MS_AGENT_texts_1216", "Post for you|Letters!");
    EXPECT_EQ(AgentText(1216), line1216) << "custom texts are off";
    root.WriteString(kAgentCustomTextsValue, "1");
    EXPECT_EQ(AgentText(1216), "Post for you|Letters!");
    EXPECT_EQ(AgentText(1220), Lang(1220)) << "nothing stored for 1220";
    // Every caller has its own copy.
    std::string a = AgentText(1216);
    std::string b = AgentText(1220);
    EXPECT_EQ(a, "Post for you|Letters!");
}

// A placeholder is refused only together with the bar that separates alternatives: %s alone
// passes, while %s or %d beside a bar fails. The bare percent sign in 100% is not a placeholder.
TEST(AgentText, AlternativesRefusePlaceholders) {
    const std::pair<const char*, bool> cases[] = {
        {"Hello|Hi there", true},      {"Mail for %s", true}, {"Hello %s|Hi", false},
        {"Hi|%d new messages", false}, {"100%|sure", true},   {"", true},
    };
    for (const auto& [text, ok] : cases) {
        EXPECT_EQ(AcceptableCustomText(text), ok) << text;
    }
    EXPECT_EQ(PickAlternative("a|b|c", 0), "a");
    // The number wraps round the count of alternatives: 4 modulo 3 is 1, the second one.
    EXPECT_EQ(PickAlternative("a|b|c", 4), "b");
    EXPECT_EQ(PickAlternative("one", 9), "one");
    // An empty alternative is kept, not skipped. Were it dropped, only a would be left and would
    // be the answer.
    EXPECT_EQ(PickAlternative("a||", 1), "");
}

// --- the description format --------------------------------------------------

const char* const kGood = "# a comment\r\n"
                          "mornbell-character 1\r\n"
                          "name  Little Bell \r\n"
                          "frame 96 112\r\n"
                          "mouth 48 70\r\n"
                          "\r\n"
                          "animation Idle idle.png frames 8 ms 150 loop 2\r\n"
                          "animation GetAttention get.png frames 6 ms 90 return 2\r\n";

// kGood mixes in what the reader must pass over: a comment before the version line, CRLF line
// ends, a blank line and spaces around the name.
TEST(CharacterDescription, ReadsEveryField) {
    CharacterDescription d;
    std::string error;
    ASSERT_TRUE(ParseCharacterDescription(kGood, d, error)) << error;
    EXPECT_EQ(d.name, "Little Bell");
    EXPECT_EQ(d.width, 96);
    EXPECT_EQ(d.height, 112);
    EXPECT_EQ(d.mouthX, 48);
    EXPECT_EQ(d.mouthY, 70);
    ASSERT_EQ(d.animations.size(), 2u);
    const CharacterAnimation* idle = d.Find("IDLE");
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(idle->strip, "idle.png");
    EXPECT_EQ(idle->frames, 8);
    EXPECT_EQ(idle->frameMs, 150);
    EXPECT_EQ(idle->loopFrame, 2);
    EXPECT_EQ(d.Find("GetAttention")->returnFrames, 2);
    EXPECT_EQ(d.Find("GetAttention")->loopFrame, -1);
    // Six frames of 90 ms make 540 ms; the two return frames are among the six and add nothing.
    EXPECT_EQ(d.Find("GetAttention")->DurationMs(), 540);
}

// head is a valid start, so what is added to it brings in one fault, and the error must name that
// fault. The cases also fix limits: 0 and 49 frames are refused, a mouth at x 32 is outside a
// frame 32 wide because positions run from 0 to 31, and loop 2 fails with 2 frames because frames
// are numbered from 0.
TEST(CharacterDescription, RefusesBadDescriptions) {
    const std::string head = "mornbell-character 1\nname B\nframe 32 32\nmouth 4 4\n";
    const std::pair<std::string, const char*> cases[] = {
        {"", "empty"},
        {"mornbell-character 2\n", "version 1"},
        {"name B\n", "version 1"},
        {"mornbell-character 1\nframe 32 32\nmouth 1 1\n", "no name"},
        {"mornbell-character 1\nname B\nmouth 1 1\n", "no frame"},
        {"mornbell-character 1\nname B\nframe 300 32\nmouth 1 1\n", "frame takes"},
        {"mornbell-character 1\nname B\nframe 0 32\nmouth 1 1\n", "frame takes"},
        {"mornbell-character 1\nname B\nframe 32 32\nmouth 32 1\n", "outside the frame"},
        {head + "animation Idle ../idle.png frames 2 ms 80\n", "plain .png"},
        {head + "animation Idle /tmp/idle.png frames 2 ms 80\n", "plain .png"},
        {head + "animation Idle sub/idle.png frames 2 ms 80\n", "plain .png"},
        {head + "animation Idle idle.gif frames 2 ms 80\n", "plain .png"},
        {head + "animation Idle .png frames 2 ms 80\n", "plain .png"},
        {head + "animation Idle idle.png frames 0 ms 80\n", "bad number for 'frames'"},
        {head + "animation Idle idle.png frames 49 ms 80\n", "bad number for 'frames'"},
        {head + "animation Idle idle.png frames 99999999999 ms 80\n", "bad number"},
        {head + "animation Idle idle.png frames 2 ms 10\n", "bad number for 'ms'"},
        {head + "animation Idle idle.png frames 2 ms 80 loop 2\n", "loop frame"},
        {head + "animation Idle idle.png frames 2 ms 80 return 3\n", "return frames"},
        {head + "animation Idle idle.png frames 2\n", "needs 'frames' and 'ms'"},
        {head + "animation Idle idle.png frames 2 ms\n", "needs a number"},
        {head + "animation Idle idle.png frames 2 ms 80 speed 3\n", "unknown animation field"},
        {head + "animation Idle a.png frames 2 ms 80\nanimation IDLE b.png frames 2 ms 80\n",
         "second animation"},
        {head + "colour red\n", "unknown statement"},
        {head + "name C\n", "second name"},
        {head + std::string(2000, 'x') + "\n", "line too long"},
        {std::string(kCharacterFileLimit + 1, '#'), "larger than"},
    };
    for (const auto& [text, want] : cases) {
        CharacterDescription d;
        std::string error;
        EXPECT_FALSE(ParseCharacterDescription(text, d, error)) << text.substr(0, 80);
        EXPECT_THAT(error, HasSubstr(want)) << text.substr(0, 80);
    }
}

TEST(CharacterDescription, PngHeaderAndStripNames) {
    uint32_t w = 0;
    uint32_t h = 0;
    // The length 24 is given because the text holds zero bytes and would otherwise end at the
    // first one. Width and height are the last eight bytes, highest byte first: 00 00 01 00 is 256
    // and 00 00 00 20 is 32.
    std::string header("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x01\x00\0\0\0\x20", 24);
    ASSERT_TRUE(ReadPngSize(header, w, h));
    EXPECT_EQ(w, 256u);
    EXPECT_EQ(h, 32u);
    // 20 bytes end right after the width, so the height cannot be read.
    EXPECT_FALSE(ReadPngSize(header.substr(0, 20), w, h));
    header[1] = 'Q';
    EXPECT_FALSE(ReadPngSize(header, w, h));
    EXPECT_EQ(DoubleStripName("greet.png"), "greet@2x.png");
    EXPECT_TRUE(IsPlainStripName("Get_Attention-1.PNG"));
    EXPECT_FALSE(IsPlainStripName("a..png"));
}

// --- character folders written by the independent generator -----------------

CharacterFolder Fixture(const std::string& name) {
    return InspectCharacterFolder(test::FixtureDir("characters"), name);
}

// Looks for a part of any reported error, so the tests do not depend on the order of the errors.
bool AnyError(const CharacterFolder& f, const std::string& part) {
    return std::any_of(f.errors.begin(), f.errors.end(),
                       [&](const std::string& e) { return e.find(part) != std::string::npos; });
}

TEST(CharacterFolder, GoodFolderIsUsable) {
    CharacterFolder f = Fixture("good");
    EXPECT_TRUE(f.Usable()) << (f.errors.empty() ? "" : f.errors[0]);
    EXPECT_TRUE(f.missing.empty());
    EXPECT_EQ(f.description.name, "Good Test");
    ASSERT_EQ(f.strips.size(), f.description.animations.size());
    // doubleStrips runs parallel to the animations, so index 3 is Greet. An empty entry means that
    // the animation has no strip of double size.
    size_t greet = 3; // Show, Hide, Idle, Greet
    EXPECT_THAT(f.doubleStrips[greet], HasSubstr("greet@2x.png"));
    EXPECT_TRUE(f.doubleStrips[0].empty());
    EXPECT_THAT(ListCharacterFolders(test::FixtureDir("characters")),
                ::testing::IsSupersetOf({"counts", "good", "huge", "missing"}));
}

// Inspection goes on after the first fault: counts must report two strips in one pass. For the
// first, 64 divided by 4 frames is 16 pixels a frame, and 48 would hold just three.
TEST(CharacterFolder, FaultsAreNamed) {
    struct Case {
        const char* folder;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"counts", {"Sad: sad.png is 48x20, not 64x20 for 4 frames", "search@2x.png is not twice"}},
        {"huge", {"Greet: greet.png is 2147483647x256", "MB of pixels"}},
        {"escape", {"plain .png"}},
        {"escape2", {"Idle: idle.png lies outside"}},
        {"nowhere", {"character.txt"}},
    };
    for (const Case& c : cases) {
        CharacterFolder f = Fixture(c.folder);
        EXPECT_FALSE(f.Usable()) << c.folder;
        for (const std::string& e : c.errors) {
            EXPECT_TRUE(AnyError(f, e)) << c.folder << " lacks " << e
                                        << "; first: " << (f.errors.empty() ? "" : f.errors[0]);
        }
    }
}

// Missing animations have a list of their own and are not errors, yet this folder is not usable. A
// caller that looks at errors alone would take it for a good one.
TEST(CharacterFolder, MissingAnimationsAreListed) {
    CharacterFolder f = Fixture("missing");
    EXPECT_THAT(f.missing, ElementsAre("Idle", "Congratulate"));
    EXPECT_TRUE(f.errors.empty());
    EXPECT_FALSE(f.Usable()) << "no idle animation";
}

// --- the scripts, on a fake clock ---------------------------------------------

std::string T(int line) {
    return "T" + std::to_string(line);
}

PlanWorld World(DayTime start) {
    PlanWorld w;
    w.start = start;
    w.text = T;
    return w;
}

// Waits do not appear among the returned requests and show only in length. AgentShared is new for
// each call, so neither an earlier mail turn nor an earlier load failure can silence the script.
std::vector<std::string> Play(AgentScript script, const PlanWorld& world,
                              SpeechMode mode = SpeechMode::Speak, int64_t* length = nullptr) {
    PlanRecorder r(world);
    AgentShared shared;
    RunAgentScript(script, r, r, shared, mode);
    if (length != nullptr) {
        *length = r.LengthMs();
    }
    return r.Requests();
}

struct MailCase {
    DayTime start;
    std::vector<std::string> want;
};

// The wanted lists fit a choice by the second modulo 4: 0 gives GestureDown, 1 Search, 2 Announce
// and 3 Sad, and 57 leaves 1. The clock is read again at the address step, so the minute there can
// differ from the one at the start.
TEST(AgentScripts, MailBranchesBySecondAndMinute) {
    const MailCase cases[] = {
        {{12, 0, 0},
         {"load", "show", "play Greet", "move 1770,880", "play GestureDown", "say speak T1216",
          "hide"}},
        // Second 1; the address step comes at 12:00:10, minute 0: the knock.
        {{12, 0, 1}, {"load", "show", "play Search", "say speak T1221", "say speak T1217", "hide"}},
        // Second 2; at 12:01:06 the minute is 1: the call to the user.
        {{12, 1, 2},
         {"load", "show", "play Announce", "say speak T1222", "say speak T1216", "hide"}},
        // Second 3, minute 2: no address step.
        {{12, 2, 3}, {"load", "show", "play Sad", "say speak T1218", "hide"}},
        // The minute turns during the first pause: 12:02:59 + 9 s is minute 3.
        {{12, 2, 57},
         {"load", "show", "play Search", "say speak T1221", "say speak T1217", "hide"}},
    };
    for (const MailCase& c : cases) {
        EXPECT_EQ(Play(AgentScript::Mail, World(c.start)), c.want)
            << c.start.minute << ":" << c.start.second;
    }
}

// Only an announcement that was made starts the 80 seconds. The one refused at 79000 does not, or
// 80000 would be refused as well. The next limit counts from 80000, which makes 160000 the first
// time allowed again.
TEST(AgentScripts, MailAnnouncementsAtLeast80SecondsApartOnTheMonotonicClock) {
    AgentShared shared;
    auto announce = [&](int64_t monotonicMs) {
        PlanWorld w = World({12, 0, 0});
        w.monotonicStartMs = monotonicMs;
        PlanRecorder r(w);
        RunAgentScript(AgentScript::Mail, r, r, shared, SpeechMode::Speak);
        return !r.steps.empty();
    };
    EXPECT_TRUE(announce(5000000));
    EXPECT_FALSE(announce(5000000 + 79000));
    EXPECT_TRUE(announce(5000000 + 80000));
    EXPECT_FALSE(announce(5000000 + 80000 + 79999));
    // A wall clock set back does not matter: the monotonic one never goes back.
    EXPECT_TRUE(announce(5000000 + 160000));
}

// The mail page is looked for before the stage opens and again between steps. Visible from the
// start, it prevents even the load; turning up at 5000 ms, it drops the gesture and the text, but
// the character still hides.
TEST(AgentScripts, MailPageOnScreenStopsTheAnnouncement) {
    PlanWorld w = World({12, 0, 0});
    w.mailPageVisibleMs = 0;
    EXPECT_TRUE(Play(AgentScript::Mail, w).empty());
    w.mailPageVisibleMs = 5000; // during the pause after the move
    EXPECT_THAT(Play(AgentScript::Mail, w),
                ElementsAre("load", "show", "play Greet", "move 1770,880", "hide"));
}

// Times are in milliseconds on the recorder's clock. A gone of -1 leaves the window open, and an
// appears far beyond the script's 50 s of waiting amounts to never.
struct PopupCase {
    const char* what;
    int64_t appears;
    int64_t gone;
    std::vector<std::string> want;
    int64_t length;
};

TEST(AgentScripts, ReminderPopupLateNeverOrClosedMidway) {
    // The positions fit the window 400,200,800,500 set below: 400 - 150 and 200 + 50 give 250,250
    // on its left, 800 + 20 and 200 + 50 give 820,250 on its right.
    const std::vector<std::string> full = {"load",
                                           "show",
                                           "play Greet",
                                           "move 250,250",
                                           "play GestureLeft",
                                           "move 820,250",
                                           "play GestureRight",
                                           "say speak T1221",
                                           "play GetAttention",
                                           "say speak T1220",
                                           "play GetAttentionReturn",
                                           "hide"};
    // The wait for the window counts in full, so one that comes 3000 ms late makes the run 25400
    // ms long. If it never comes, the script gives up after 50000 ms but still greets for 1200 ms,
    // 51200 in all. A window gone at 5000 ends the run only at 6200.
    const PopupCase cases[] = {
        {"at once", 0, -1, full, 22400},
        {"late", 3000, -1, full, 3000 + 22400},
        {"never", 999999999, -1, {"load", "show", "play Greet", "hide"}, 50000 + 1200},
        {"closed midway",
         0,
         5000,
         {"load", "show", "play Greet", "move 250,250", "play GestureLeft", "hide"},
         6200},
    };
    for (const PopupCase& c : cases) {
        PlanWorld w = World({12, 0, 0});
        w.window = WindowRect{400, 200, 800, 500};
        w.windowAppearsMs = c.appears;
        w.windowGoneMs = c.gone;
        int64_t length = 0;
        EXPECT_EQ(Play(AgentScript::Popup, w, SpeechMode::Speak, &length), c.want) << c.what;
        EXPECT_EQ(length, c.length) << c.what;
    }
}

// A cleared of -1 keeps the flag set throughout. The flag is checked again between steps: cleared
// at 0 nothing is shown, at 1000 only the greeting, and at 8000 all but GetAttentionReturn.
TEST(AgentScripts, DueRemindersWhileTheFlagHolds) {
    struct Case {
        DayTime start;
        int64_t cleared;
        std::vector<std::string> want;
    };
    // Without a move, the text fits the parity of the second 2.6 s after the start: 40 leads to
    // 42, even, and T1219, while 39 leads to 41, odd, and T1220.
    const Case cases[] = {
        {{9, 0, 10},
         -1,
         {"load", "show", "play Greet", "move 1770,880", "play GetAttention", "say speak T1219",
          "play GetAttentionReturn", "hide"}},
        // From second 30 on no move; the text follows the second 2.6 s later.
        {{9, 0, 40},
         -1,
         {"load", "show", "play Greet", "play GetAttention", "say speak T1219",
          "play GetAttentionReturn", "hide"}},
        {{9, 0, 39},
         -1,
         {"load", "show", "play Greet", "play GetAttention", "say speak T1220",
          "play GetAttentionReturn", "hide"}},
        {{9, 0, 10}, 0, {}},
        {{9, 0, 10}, 1000, {"load", "show", "play Greet", "hide"}},
        {{9, 0, 10},
         8000,
         {"load", "show", "play Greet", "move 1770,880", "play GetAttention", "say speak T1219",
          "hide"}},
    };
    for (const Case& c : cases) {
        PlanWorld w = World(c.start);
        w.dueClearedMs = c.cleared;
        EXPECT_EQ(Play(AgentScript::Reminders, w), c.want) << c.start.second << " " << c.cleared;
    }
}

TEST(AgentScripts, TipEndsWhenClosedOrNeverShown) {
    PlanWorld w = World({12, 0, 1});
    w.window = WindowRect{600, 300, 1000, 600};
    int64_t length = 0;
    // The gesture follows the second 3.2 s after the start.
    EXPECT_THAT(Play(AgentScript::Tip, w, SpeechMode::Speak, &length),
                ElementsAre("load", "show", "play Greet", "move 450,350", "play Suggest", "hide"));
    // Second 1 plus 3.2 s is second 4, even, so the gesture is Suggest and the run lasts 213200
    // ms. The start at second 0 below leads to second 3, odd, and changes both.
    EXPECT_EQ(length, 1200 + 2000 + 210 * 1000);
    w.start = {12, 0, 0};
    EXPECT_THAT(Play(AgentScript::Tip, w, SpeechMode::Speak, &length),
                ::testing::Contains("play GestureLeft"));
    EXPECT_EQ(length, 1200 + 2000 + 207 * 1000) << "odd second: seven periods";
    w.tipClosedMs = 2500;
    EXPECT_THAT(Play(AgentScript::Tip, w, SpeechMode::Speak, &length),
                ElementsAre("load", "show", "play Greet", "move 450,350", "hide"));
    // Closing at 2500 does not cut the pause under way: the run still lasts 1200 + 2000 ms.
    EXPECT_EQ(length, 3200);
    // The window never appears: nothing is shown at all.
    w.windowAppearsMs = 999999999;
    // Back to never closed, so that the missing window alone ends the run. Unlike the popup
    // script, this one does not even greet when its window fails to come.
    w.tipClosedMs = -1;
    EXPECT_TRUE(Play(AgentScript::Tip, w, SpeechMode::Speak, &length).empty());
    EXPECT_EQ(length, 50000);
}

TEST(AgentScripts, TestScriptLengthAndModes) {
    int64_t length = 0;
    PlanWorld w = World({12, 0, 0});
    EXPECT_THAT(Play(AgentScript::Test, w, SpeechMode::Think, &length),
                ElementsAre("load", "show", "play Greet", "move 860,440", "play Process",
                            "say think o...", "play StopListening", "move 1770,880",
                            "play Congratulate", "say think T1239", "hide"));
    // The run must stay shorter than the 48000 ms for which the settings page disables its Test
    // button. At 46100 there are 1900 ms to spare, so longer pauses in the script may need a
    // longer timer there.
    EXPECT_EQ(length, 46100) << "the page's Test button waits 48 s";
    EXPECT_THAT(Play(AgentScript::Test, w, SpeechMode::Whisper),
                ::testing::Contains("say whisper T1239"));
    // A click (or the program's end) cuts the pause short; the stage hides.
    w.stopMs = 5000;
    EXPECT_THAT(Play(AgentScript::Test, w, SpeechMode::Speak, &length),
                ElementsAre("load", "show", "play Greet", "move 860,440", "play Process", "hide"));
    // A stop ends the pause at that very moment, while a closed tip window has to wait until the
    // pause is over.
    EXPECT_EQ(length, 5000);
}

// A failed load is remembered in AgentShared, which is why both runs use the same one: the second
// makes no request and opens no box.
TEST(AgentScripts, OneFailureBoxPerRunAndFullScreenStaysHidden) {
    AgentShared shared;
    int boxes = 0;
    shared.reportFailure = [&](const std::string&) { ++boxes; };
    PlanWorld w = World({12, 0, 0});
    w.loadFails = true;
    PlanRecorder first(w);
    RunAgentScript(AgentScript::Test, first, first, shared, SpeechMode::Speak);
    EXPECT_EQ(first.Requests(), std::vector<std::string>{"load"});
    PlanRecorder second(w);
    RunAgentScript(AgentScript::Test, second, second, shared, SpeechMode::Speak);
    EXPECT_TRUE(second.steps.empty()) << "after the failure requests return at once";
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(shared.clients.load(), 0);

    PlanWorld full = World({12, 0, 0});
    full.fullScreen = true;
    // Play brings its own AgentShared, so the empty list comes from the full screen and not from
    // the failure above.
    EXPECT_TRUE(Play(AgentScript::Test, full).empty());
}

// The first stage loads and shows; one opened beside it does neither. A greeting from the second
// stage is dropped while other animations pass, and closing it does not hide the character. The
// inner block ends b before a greets again, and the hide comes when a is destroyed.
TEST(AgentScripts, OtherStagesSkipGreetAndTheLastOneHides) {
    PlanRecorder r(World({12, 0, 0}));
    AgentShared shared;
    {
        AgentStage a(r, r, shared);
        ASSERT_TRUE(a.Open());
        a.Play("Greet");
        {
            AgentStage b(r, r, shared);
            ASSERT_TRUE(b.Open());
            b.Play("Greet");
            b.Play("Sad");
        }
        a.Play("Greet");
    }
    EXPECT_THAT(r.Requests(),
                ElementsAre("load", "show", "play Greet", "play Sad", "play Greet", "hide"));
}

TEST(AgentScripts, ConcurrentScriptsShareOneTurnOneBoxAndTheClientCount) {
    // Scripts run on threads of their own; what they share is atomic.
    AgentShared shared;
    std::atomic<int> boxes{0};
    shared.reportFailure = [&](const std::string&) { ++boxes; };
    std::atomic<int> announced{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        // i is captured by value because the loop changes it while the threads run. Each thread
        // has its own world and recorder; AgentShared is what the scripts have in common.
        threads.emplace_back([&, i] {
            PlanWorld w = World({12, 0, 0});
            w.loadFails = i % 2 == 0;
            PlanRecorder r(w);
            // The times differ by at most 7 ms, so whichever thread asks first takes the turn and
            // the others are refused.
            if (shared.TakeMailTurn(7000000 + i)) {
                ++announced;
            }
            RunAgentScript(AgentScript::Test, r, r, shared, SpeechMode::Speak);
        });
    }
    // Joined before the counts are read and before the locals that the threads refer to go away.
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(announced.load(), 1) << "one announcement within 80 s";
    // At most one, not exactly one: a stage that joins an open one makes no load request, so in
    // some thread orders no failing world is asked to load.
    EXPECT_LE(boxes.load(), 1);
    EXPECT_EQ(shared.clients.load(), 0) << "every stage that opened closed";
}

TEST(AgentPlan, JsonJoinsWaits) {
    PlanRecorder r(World({12, 0, 0}));
    AgentShared shared;
    PlanWorld w = World({12, 0, 0});
    w.window = WindowRect{600, 300, 1000, 600};
    PlanRecorder tip(w);
    RunAgentScript(AgentScript::Tip, tip, tip, shared, SpeechMode::Speak);
    std::string json = PlanJson(AgentScript::Tip, SpeechMode::Speak, tip.steps);
    EXPECT_THAT(json, HasSubstr("\"script\":\"tip\""));
    // The start at 12:00:00 leads to an odd second, so the tip stays for 207 s. That time must
    // appear as one wait and not as a row of shorter ones.
    EXPECT_THAT(json, HasSubstr("\"kind\":\"wait\",\"name\":\"\",\"x\":0,\"y\":0,\"text\":\"\","
                                "\"ms\":207000"));
}

} // namespace
