/*
 * Lists the assistant's characters, prints what a script would do, speaks a text into a WAV file,
 * or asks for a script to be run. RunAssistantCommand picks a handler by the first argument. Each
 * handler takes its options out of the context first and only then counts the remaining arguments,
 * so the subcommand is args[0] and its operand args[1]. Planning drives the script against a
 * recorder and prints the recorded steps, while `run` only sends a request. The handlers print
 * either JSON or plain text and return the exit code.
 */
#include "cli/cli_context.h"
#include "common/atomic_file.h"
#include "common/json_writer.h"
#include "common/path_case.h"
#include "common/settings_key.h"
#include "notify/agent_plan.h"
#include "notify/agent_settings.h"
#include "notify/character_description.h"
#include "notify/speech.h"
#include "platform/single_instance.h"

#include <cstdio>

namespace mornbell::cli {

bool FilterDataFolder(CliContext& ctx, std::string& folder, int& exitCode);

namespace {

const char* const kAssistantUsage =
    "usage: assistant characters [--data DIR]\n"
    "       assistant plan mail|popup|reminders|tip|test [--now \"YYYY-MM-DD HH:MM:SS\"]\n"
    "                 [--window X,Y,W,H] [--screen W,H]\n"
    "       assistant say TEXT [--mode speak|think|whisper] --wav FILE\n"
    "       assistant run test|mail";

// Builds the JSON and the text in the same walk over the folders, so both describe the same
// characters, and prints one of them at the end.
int Characters(CliContext& ctx) {
    std::string data;
    int exitCode = kExitOk;
    if (!FilterDataFolder(ctx, data, exitCode)) {
        return exitCode;
    }
    if (ctx.args.size() != 1) {
        return ctx.Usage(kAssistantUsage);
    }
    const std::string folder = ResolveName(data, "Characters");
    // Compared with each folder name to mark the default. If the chosen folder is not in the list,
    // no entry is marked.
    const std::string chosen = notify::DefaultCharacterFolder();
    JsonWriter json;
    json.BeginObject().Field("folder", folder).Key("characters").BeginArray();
    std::string text;
    for (const std::string& name : notify::ListCharacterFolders(folder)) {
        notify::CharacterFolder f = notify::InspectCharacterFolder(folder, name);
        json.BeginObject()
            .Field("folder", name)
            .Field("name", f.description.name)
            .Field("default", name == chosen)
            .Field("usable", f.Usable())
            .Key("frame")
            .BeginObject()
            .Field("width", f.description.width)
            .Field("height", f.description.height)
            .EndObject()
            .Key("animations")
            .BeginArray();
        for (const notify::CharacterAnimation& a : f.description.animations) {
            json.BeginObject()
                .Field("name", a.name)
                .Field("frames", a.frames)
                .Field("ms", a.frameMs)
                .EndObject();
        }
        json.EndArray().Key("missing").BeginArray();
        for (const std::string& m : f.missing) {
            json.String(m);
        }
        json.EndArray().Key("errors").BeginArray();
        for (const std::string& e : f.errors) {
            json.String(e);
        }
        json.EndArray().EndObject();
        // Gives a line such as "Owl (default): Owl, 12 animations, not usable", with the missing
        // parts and the errors indented below it.
        text += name + (name == chosen ? " (default)" : "") + ": " + f.description.name + ", " +
                std::to_string(f.description.animations.size()) + " animations" +
                (f.Usable() ? "" : ", not usable") + "\n";
        for (const std::string& m : f.missing) {
            text += "  missing " + m + "\n";
        }
        for (const std::string& e : f.errors) {
            text += "  error: " + e + "\n";
        }
    }
    json.EndArray().EndObject();
    // Only the text form needs a sentence for an empty folder; the JSON shows an empty array.
    ctx.Print(ctx.json ? json.Text() : (text.empty() ? "no characters in " + folder : text));
    return kExitOk;
}

// Splits at commas and succeeds only with exactly `count` numbers: "10,20,300,200" with count 4
// gives those four. On failure `out` may hold the numbers read so far, so callers use it only
// after true.
bool ParseInts(const std::string& text, std::vector<int>& out, size_t count) {
    out.clear();
    size_t pos = 0;
    // `<=` lets a trailing comma produce one more, empty piece instead of being dropped without
    // notice.
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        int v = 0;
        if (!ParseInt(
                text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos),
                v)) {
            return false;
        }
        out.push_back(v);
        if (comma == std::string::npos) {
            break;
        }
        pos = comma + 1;
    }
    return out.size() == count;
}

// Describes a world (start time, window, screen) from the options, runs the script in it and
// prints the steps. The start is the present time of day unless --now replaces it.
int Plan(CliContext& ctx) {
    notify::PlanWorld world;
    world.start = notify::LocalDayTime();
    std::string value;
    bool missing = false;
    if (ctx.TakeOption("--now", value, missing)) {
        int y = 0;
        int mo = 0;
        int d = 0;
        int h = 0;
        int mi = 0;
        int s = 0;
        // Catches anything after the seconds. "2030-05-01 10:00:00" fills six fields, while the
        // same text with an "x" behind it fills seven and is refused.
        char tail = 0;
        if (std::sscanf(value.c_str(), "%d-%d-%d %d:%d:%d%c", &y, &mo, &d, &h, &mi, &s, &tail) !=
                6 ||
            h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) {
            return ctx.Usage("--now takes \"YYYY-MM-DD HH:MM:SS\"");
        }
        // The date has to be written, but only the time of day is used.
        world.start = {h, mi, s};
    }
    // Tells an option given without its value from one not given at all. The same check follows
    // each option below.
    if (missing) {
        return ctx.Usage("--now needs a time");
    }
    std::vector<int> n;
    if (ctx.TakeOption("--window", value, missing)) {
        if (!ParseInts(value, n, 4) || n[2] < 0 || n[3] < 0) {
            return ctx.Usage("--window takes X,Y,W,H");
        }
        // Turns a size into right and bottom edges: 10,20,300,200 becomes 10,20,310,220. A width
        // or height of 0 is accepted here, while the screen needs at least 1 for both.
        world.window = notify::WindowRect{n[0], n[1], n[0] + n[2], n[1] + n[3]};
    }
    if (missing) {
        return ctx.Usage("--window needs X,Y,W,H");
    }
    if (ctx.TakeOption("--screen", value, missing)) {
        if (!ParseInts(value, n, 2) || n[0] < 1 || n[1] < 1) {
            return ctx.Usage("--screen takes W,H");
        }
        world.screen = {0, 0, n[0], n[1]};
    }
    if (missing) {
        return ctx.Usage("--screen needs W,H");
    }
    notify::AgentScript script;
    // Checked after the options are taken, when only "plan" and the script's name should be left.
    if (ctx.args.size() != 2 || !notify::AgentScriptFromName(ctx.args[1], script)) {
        return ctx.Usage(kAssistantUsage);
    }
    if (!world.window) {
        // Without a window the popup and the tip scripts show what they do
        // when their window never appears.
        world.windowAppearsMs = -1;
    }
    LoadLanguageFile();
    notify::AgentSettings settings = notify::TakeAgentSettings(world.start);
    notify::PlanRecorder recorder(world);
    notify::AgentShared shared;
    // The recorder is passed twice, for both roles the script works with, so all steps end up in
    // recorder.steps, which both output forms read.
    notify::RunAgentScript(script, recorder, recorder, shared, settings.mode);
    std::string json = notify::PlanJson(script, settings.mode, recorder.steps);
    if (ctx.json) {
        ctx.Print(json);
        return kExitOk;
    }
    std::string text;
    for (const notify::PlanStep& s : recorder.steps) {
        // The text leaves these steps out; the JSON above is made from the full list.
        if (s.kind == "load" || s.kind == "show" || s.kind == "hide") {
            continue;
        }
        char line[64];
        // The time is right-aligned in seven columns, so the steps line up: 1500 gives "   1500 ms
        // ", followed by the kind and its details.
        std::snprintf(line, sizeof line, "%7lld ms  ", static_cast<long long>(s.atMs));
        text += line + s.kind;
        if (s.kind == "wait") {
            text += " " + std::to_string(s.ms);
        } else if (s.kind == "move") {
            text += " " + std::to_string(s.x) + "," + std::to_string(s.y);
        } else {
            text += " " + s.name + (s.text.empty() ? "" : " " + s.text);
        }
        text += "\n";
    }
    ctx.Print(text);
    return kExitOk;
}

// Checks all options before synthesising, and synthesises before writing, so neither a usage error
// nor failed speech touches the WAV file.
int Say(CliContext& ctx) {
    std::string value;
    bool missing = false;
    notify::SpeechMode mode = notify::SpeechMode::Speak;
    if (ctx.TakeOption("--mode", value, missing)) {
        if (value == "think") {
            mode = notify::SpeechMode::Think;
        } else if (value == "whisper") {
            // Speak is already set, so naming it changes nothing, and any other word is an error.
            mode = notify::SpeechMode::Whisper;
        } else if (value != "speak") {
            return ctx.Usage("--mode takes speak, think or whisper");
        }
    }
    if (missing) {
        return ctx.Usage("--mode needs speak, think or whisper");
    }
    std::string wav;
    // Required in each mode, also in think mode, where no file is written.
    if (!ctx.TakeOption("--wav", wav, missing) || wav.empty()) {
        return ctx.Usage("usage: assistant say TEXT [--mode speak|think|whisper] --wav FILE");
    }
    if (ctx.args.size() != 2) {
        return ctx.Usage("usage: assistant say TEXT [--mode speak|think|whisper] --wav FILE");
    }
    CSettingsKey root;
    std::string language;
    // If the settings cannot be opened, `language` stays empty and the voice is chosen from that;
    // it is not an error here.
    if (root.Open(Hive::CurrentUser, kSettingsRoot)) {
        root.ReadText(kLanguagePathValue, language);
    }
    notify::SpeechAudio audio;
    std::string error;
    if (!notify::SynthesiseSpeech(ctx.args[1], mode, notify::VoiceForLanguageFile(language), audio,
                                  error)) {
        return ctx.Fail(error);
    }
    // Think mode is silent: no sound file is written.
    if (mode != notify::SpeechMode::Think &&
        !WriteFileAtomically(wav, notify::WaveFileBytes(audio))) {
        return ctx.Fail("cannot write " + wav);
    }
    JsonWriter json;
    json.BeginObject()
        .Field("mode", notify::SpeechModeName(mode))
        .Field("voice", audio.voice)
        .Field("text", ctx.args[1])
        .Field("ms", audio.Ms())
        .EndObject();
    ctx.Print(ctx.json ? json.Text()
                       : std::to_string(audio.Ms()) + " ms, voice " +
                             (audio.voice.empty() ? "none" : audio.voice));
    return kExitOk;
}

// Takes only two of the script names that `plan` knows. On success the text form prints nothing,
// so the exit code is the answer; JSON repeats the requested name.
int RunScript(CliContext& ctx) {
    if (ctx.args.size() != 2 || (ctx.args[1] != "test" && ctx.args[1] != "mail")) {
        return ctx.Usage("usage: assistant run test|mail");
    }
    std::string error;
    if (!platform::SendAssistantRequest(ctx.args[1], error)) {
        return ctx.Fail(error);
    }
    if (ctx.json) {
        JsonWriter json;
        json.BeginObject().Field("requested", ctx.args[1]).EndObject();
        ctx.Print(json.Text());
    }
    return kExitOk;
}

} // namespace

int RunAssistantCommand(CliContext& ctx) {
    if (ctx.args.empty()) {
        return ctx.Usage(kAssistantUsage);
    }
    // A reference into ctx.args, which the handlers change when they take options. It must not be
    // read after a handler has run.
    const std::string& sub = ctx.args[0];
    if (sub == "characters") {
        return Characters(ctx);
    }
    if (sub == "plan") {
        return Plan(ctx);
    }
    if (sub == "say") {
        return Say(ctx);
    }
    if (sub == "run") {
        return RunScript(ctx);
    }
    return ctx.Usage(kAssistantUsage);
}

} // namespace mornbell::cli
