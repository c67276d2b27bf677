/*
 * Shows and edits the kill list of the popup killer, and shows how the windows on the display are
 * judged by it. RunKillerCommand chooses the handler by the first word; add and delete share Edit,
 * which changes the stored list and then notifies the running copy. The list and windows commands
 * print JSON whatever ctx.json says. The two messages that go through PageText fall back to
 * English when no language table is loaded.
 */
#include "cli/cli_context.h"
#include "common/json_writer.h"
#include "common/language_table.h"
#include "common/own_lines.h"
#include "common/settings_key.h"
#include "platform/foreign_windows.h"
#include "platform/instance_request.h"
#include "popupkiller/browser_classes.h"
#include "popupkiller/kill_list.h"
#include "popupkiller/killer_rules.h"

#include <fstream>

namespace mornbell::cli {
namespace {

using popupkiller::EditResult;

// The page's texts come from the configured language file.
void LoadLanguage() {
    CSettingsKey root;
    std::string file;
    // Each test guards the next: a table that already has lines is left alone, and the file is
    // used only if its path is set and it can be opened for reading. Otherwise the table stays
    // empty and PageText answers in English.
    if (ProcessLanguageTable().Count() == 0 && root.Open(Hive::CurrentUser, kSettingsRoot) &&
        root.ReadString(kLanguagePathValue, file, kValueCapacity) && !file.empty() &&
        std::ifstream(file, std::ios::binary)) {
        LanguageLine(0, 1, file.c_str());
    }
}

// A language line with its line breaks as the box shows them.
std::string PageText(int line, const char* english) {
    if (ProcessLanguageTable().Count() == 0) {
        return english;
    }
    return Lang(line);
}

int List(CliContext& ctx) {
    if (ctx.args.size() != 1) {
        return ctx.Usage("usage: killer list");
    }
    std::vector<popupkiller::KillEntry> entries;
    CSettingsKey key;
    // The entries come from ReadKillList, the switch, interval and counter from the key itself; a
    // failure of either ends in the same message.
    if (!popupkiller::ReadKillList(entries) ||
        !key.OpenOrCreate(Hive::CurrentUser, kWindowsToKillKey)) {
        return ctx.Fail(OwnText(kLineKillListNotStored));
    }
    JsonWriter json;
    // IntervalMs gives milliseconds for the stored HOW_OFTEN, while the output is in seconds: 5000
    // is printed as 5.
    json.BeginObject()
        .Field("enabled", key.Number("ENABLED") != 0)
        .Field("howOften",
               static_cast<long long>(popupkiller::IntervalMs(key.Number("HOW_OFTEN")) / 1000))
        .Field("killed", static_cast<long long>(key.Number(popupkiller::kKilledValue)))
        .Key("entries")
        .BeginArray();
    for (const popupkiller::KillEntry& e : entries) {
        json.BeginObject()
            .Field("name", e.name)
            .Field("text", e.text)
            .Field("exact", e.exact)
            .EndObject();
    }
    json.EndArray().EndObject();
    ctx.Print(json.Text());
    return kExitOk;
}

int Edit(CliContext& ctx, bool add) {
    // The flag is taken first, so args must then hold exactly the subcommand and a non-empty text;
    // a text with spaces has to arrive as one word.
    bool exact = ctx.TakeFlag("--exact");
    if (ctx.args.size() != 2 || ctx.args[1].empty()) {
        return ctx.Usage(add ? "usage: killer add TEXT [--exact]"
                             : "usage: killer delete TEXT [--exact]");
    }
    const std::string& text = ctx.args[1];
    LoadLanguage();
    EditResult r;
    if (add) {
        // A short text only draws a warning on stderr; AddEntry is still called.
        if (popupkiller::TooShortEntry(text)) {
            std::fprintf(stderr, "mornbellctl: warning: %s\n",
                         PageText(540, "This text is shorter than 5 characters.").c_str());
        }
        std::string name;
        r = popupkiller::AddEntry(text, exact, &name);
        if (r == EditResult::Done) {
            ctx.Print(name);
        }
    } else {
        r = popupkiller::DeleteEntry(text, exact);
    }
    // Only Done notifies the running copy; the other results are reported as errors. StoreFailed
    // leaves the switch for the last return, where StoreNote adds the reason if there is one.
    switch (r) {
    case EditResult::Done:
        TellChanged(platform::kChangedKillList);
        return kExitOk;
    case EditResult::Duplicate:
        return ctx.Fail(PageText(541, "This text is already on the kill list!"));
    case EditResult::Full:
        return ctx.Fail(OwnText(kLineKillListFull));
    case EditResult::NotFound:
        return ctx.Fail("no such entry on the kill list: " + popupkiller::StoredForm(text, exact));
    case EditResult::StoreFailed:
        break;
    }
    return ctx.Fail(OwnText(kLineKillListNotStored) + StoreNote(ctx));
}

const char* TypeName(platform::WindowType t) {
    switch (t) {
    case platform::WindowType::None:
        return "none";
    case platform::WindowType::Normal:
        return "normal";
    case platform::WindowType::Dialog:
        return "dialog";
    case platform::WindowType::Dock:
        return "dock";
    case platform::WindowType::Desktop:
        return "desktop";
    case platform::WindowType::Menu:
        return "menu";
    case platform::WindowType::Splash:
        return "splash";
    case platform::WindowType::Notification:
        return "notification";
    case platform::WindowType::Other:
        break;
    }
    // Reached by Other and by a value outside the listed cases.
    return "other";
}

int Windows(CliContext& ctx) {
    if (ctx.args.size() != 1) {
        return ctx.Usage("usage: killer windows");
    }
    platform::DisplayKind kind = platform::DetectDisplayKind();
    // No display and a failed opening both leave a null pointer, so one test covers them.
    std::unique_ptr<platform::ForeignWindows> windows =
        kind == platform::DisplayKind::None ? nullptr : platform::OpenForeignWindows();
    if (!windows) {
        return ctx.Fail(OwnText(kLineKillerNoDisplay));
    }
    popupkiller::KillerRules rules;
    if (!popupkiller::ReadKillerRules(rules)) {
        return ctx.Fail(OwnText(kLineKillListNotStored));
    }
    std::vector<std::string> classes = popupkiller::ReadClassList();
    // Room for 0x, eight hex digits and the closing zero, 11 characters in all; id 255 becomes
    // 0xff.
    char id[16];
    JsonWriter json;
    json.BeginObject()
        .Field("display", kind == platform::DisplayKind::XWayland ? "xwayland" : "x11")
        .Key("windows")
        .BeginArray();
    for (const platform::ForeignWindow& w : windows->List()) {
        // The verdict is only printed: windows to keep are listed too, with the reason, and this
        // loop closes none.
        popupkiller::Verdict v = popupkiller::Judge(w, classes, rules);
        std::snprintf(id, sizeof id, "0x%x", w.id);
        json.BeginObject()
            .Field("id", id)
            .Field("instance", w.instance)
            .Field("class", w.windowClass)
            .Field("title", w.title)
            .Field("trimmed", v.trimmed)
            .Field("width", w.width)
            .Field("height", w.height)
            .Field("type", TypeName(w.type))
            .Field("browser", v.browser)
            .Field("entry", v.entry)
            .Field("action", v.close ? "close" : "keep")
            .Field("reason", v.reason)
            .EndObject();
    }
    json.EndArray().EndObject();
    ctx.Print(json.Text());
    return kExitOk;
}

} // namespace

int RunKillerCommand(CliContext& ctx) {
    // A call without words gives an empty sub, which matches no command and ends in the usage
    // line.
    const std::string sub = ctx.args.empty() ? "" : ctx.args[0];
    if (sub == "list") {
        return List(ctx);
    }
    if (sub == "add" || sub == "delete") {
        return Edit(ctx, sub == "add");
    }
    if (sub == "windows") {
        return Windows(ctx);
    }
    return ctx.Usage("usage: killer list | add TEXT [--exact] | delete TEXT [--exact] | windows");
}

} // namespace mornbell::cli
