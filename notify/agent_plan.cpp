/*
 * Records what a script asks of its character, without showing anything or really waiting, and
 * turns the record into JSON. Each request becomes a step stamped with elapsedMs. Only Wait moves
 * that clock, and the time of day, the window and the other timed answers are worked out from it,
 * so the same world gives a script the same answers on each run.
 */
#include "notify/agent_plan.h"

#include "common/json_writer.h"

namespace mornbell::notify {

// The reference points into steps and is good only until the next Add, which may move the vector,
// so callers fill the step at once.
PlanStep& PlanRecorder::Add(const std::string& kind) {
    PlanStep s;
    s.atMs = elapsedMs;
    s.kind = kind;
    steps.push_back(std::move(s));
    return steps.back();
}

bool PlanRecorder::Load(std::string& error) {
    Add("load");
    if (world_.loadFails) {
        error = "no character";
        return false;
    }
    return true;
}

void PlanRecorder::Play(const std::string& animation) {
    Add("play").name = animation;
}

void PlanRecorder::Speak(const std::string& text, bool whisper) {
    PlanStep& s = Add("say");
    s.name = whisper ? "whisper" : "speak";
    s.text = text;
}

void PlanRecorder::Think(const std::string& text) {
    PlanStep& s = Add("say");
    s.name = "think";
    s.text = text;
}

void PlanRecorder::MoveTo(int x, int y, int durationMs) {
    PlanStep& s = Add("move");
    s.x = x;
    s.y = y;
    s.ms = durationMs;
}

// The clock wraps at midnight: a start of 23:59:30 plus 45000 ms gives 86415 seconds, 15 after the
// remainder, so 00:00:15.
DayTime PlanRecorder::Now() {
    int total = (world_.start.Seconds() + static_cast<int>(elapsedMs / 1000)) % 86400;
    return {total / 3600, total / 60 % 60, total % 60};
}

// With stopMs 5000, a 3000 ms wait at 4000 records its full 3000 but moves the clock only to 5000
// and returns false. A later Wait adds no step.
bool PlanRecorder::Wait(int ms) {
    if (Reached(world_.stopMs)) {
        return false;
    }
    Add("wait").ms = ms;
    if (world_.stopMs >= 0 && elapsedMs + ms >= world_.stopMs) {
        elapsedMs = world_.stopMs;
        return false;
    }
    elapsedMs += ms;
    return true;
}

std::string PlanRecorder::Text(int line) {
    return world_.text ? world_.text(line) : AgentText(line);
}

std::optional<WindowRect> PlanRecorder::Window() const {
    if (!world_.window || elapsedMs < world_.windowAppearsMs || Reached(world_.windowGoneMs)) {
        return std::nullopt;
    }
    return world_.window;
}

std::vector<std::string> PlanRecorder::Requests() const {
    std::vector<std::string> out;
    for (const PlanStep& s : steps) {
        if (s.kind == "wait") {
            continue;
        }
        std::string word = s.kind;
        if (!s.name.empty()) {
            word += " " + s.name;
        }
        if (s.kind == "move") {
            word += " " + std::to_string(s.x) + "," + std::to_string(s.y);
        }
        if (!s.text.empty()) {
            word += " " + s.text;
        }
        out.push_back(word);
    }
    return out;
}

std::string PlanJson(AgentScript script, SpeechMode mode, const std::vector<PlanStep>& steps) {
    std::vector<PlanStep> joined;
    for (const PlanStep& s : steps) {
        // Joined waits keep the first one's time: 200 ms at 0 and 300 ms at 200 become 500 ms at
        // 0.
        if (s.kind == "wait" && !joined.empty() && joined.back().kind == "wait") {
            joined.back().ms += s.ms;
            continue;
        }
        joined.push_back(s);
    }
    JsonWriter json;
    json.BeginObject()
        .Field("script", AgentScriptName(script))
        .Field("speechMode", SpeechModeName(mode))
        .Key("steps")
        .BeginArray();
    for (const PlanStep& s : joined) {
        json.BeginObject()
            .Field("atMs", static_cast<long long>(s.atMs))
            .Field("kind", s.kind)
            .Field("name", s.name)
            .Field("x", s.x)
            .Field("y", s.y)
            .Field("text", s.text);
        if (s.kind == "wait" || s.kind == "move") {
            json.Field("ms", s.ms);
        }
        json.EndObject();
    }
    json.EndArray().EndObject();
    return json.Text();
}

} // namespace mornbell::notify
