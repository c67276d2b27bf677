/*
 * Runs the `lang` command, which prints texts of a language file, lists the installed files and
 * checks them against the English one. RunLangCommand takes the options out of the arguments
 * first, then picks RunLine, RunCheck or RunList by the subcommand and by what remains. Settings
 * give the default paths: RunLine falls back on the configured file, the other two on the folder
 * found by LanguagesFolder. Each runner gathers its results before it prints them, as JSON or as
 * plain text, so a failure half way leaves no partial output.
 */
#include "cli/cli_context.h"
#include "common/directory_listing.h"
#include "common/json_writer.h"
#include "common/language_check.h"
#include "common/language_table.h"
#include "common/path_case.h"
#include "common/regular_file.h"
#include "common/settings_key.h"

#include <strings.h>

#include <algorithm>
#include <fstream>

namespace mornbell::cli {
namespace {

// Larger than any file the loader could take whole (2000 pieces of 999
// bytes), so that a file too long is still read and reported.
constexpr size_t kLanguageFileLimit = 8u << 20;

// A key that cannot be opened and a value that cannot be read both come back as an empty string,
// the same as a value stored empty, so callers have one case to test.
std::string RootText(const char* name) {
    CSettingsKey root;
    std::string text;
    if (!root.Open(Hive::CurrentUser, kSettingsRoot) ||
        !root.ReadString(name, text, kValueCapacity)) {
        return {};
    }
    return text;
}

// Works on the text alone: "lang/French.lan" gives "lang", and a bare "French.lan" gives "." for
// the current folder.
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is taken as the
// name. "lang/French.LAN" gives "French"; a name that is just ".lan" is kept, since cutting it
// would leave an empty title.
std::string TitleOf(const std::string& path) {
    std::string name = path.substr(path.rfind('/') + 1);
    if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".lan") == 0) {
        name.resize(name.size() - 4);
    }
    return name;
}

// Languages/ of the installation, else the folder of the configured file.
std::string LanguagesFolder() {
    // The installation folder wins even when a language file is configured elsewhere. With neither
    // value the result is empty, which callers must test before they use it as a folder.
    std::string install = RootText(kInstallFolderValue);
    if (!install.empty()) {
        return ResolveName(install, "Languages");
    }
    std::string configured = RootText(kLanguagePathValue);
    return configured.empty() ? std::string() : FolderOf(configured);
}

// The suffix is matched without regard to case. Sorting makes the order of the output independent
// of the order in which the folder is read.
std::vector<std::string> LanguageFiles(const std::string& folder) {
    std::vector<std::string> files;
    for (const DirectoryEntry& e : ListDirectory(folder).entries) {
        if (e.name.size() > 4 && strcasecmp(e.name.c_str() + e.name.size() - 4, ".lan") == 0 &&
            e.kind == EntryKind::RegularFile) {
            files.push_back(JoinPath(folder, e.name));
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Writes one complete object, so the caller must have an array open. The problems array is written
// even when it is empty.
void WriteReport(JsonWriter& json, const LanguageFileReport& r) {
    json.BeginObject()
        .Field("file", r.file)
        .Field("codePage", r.codePage)
        .Field("tag", r.tag)
        .Field("lines", r.lines)
        .Key("problems")
        .BeginArray();
    for (const LanguageProblem& p : r.problems) {
        json.BeginObject()
            .Field("line", p.line)
            .Field("kind", p.kind)
            .Field("detail", p.detail)
            .EndObject();
    }
    json.EndArray().EndObject();
}

int RunCheck(CliContext& ctx, const std::string& english, bool hasEnglish) {
    std::vector<std::string> files(ctx.args.begin() + 1, ctx.args.end());
    // Looked up even when files are named, because it is also the second place to search for
    // English.lan.
    std::string folder = LanguagesFolder();
    if (files.empty()) {
        if (folder.empty()) {
            return ctx.Fail("no installation folder (PATH) or language file is configured");
        }
        files = LanguageFiles(folder);
        if (files.empty()) {
            return ctx.Fail("no language files in " + folder);
        }
    }
    std::vector<LanguageFileReport> reports;
    std::string englishBytes;
    std::string englishPath;
    for (const std::string& file : files) {
        // The reference is chosen for each file: --english if given, else English.lan beside the
        // file, else the one in the languages folder. For "/tmp/new/French.lan" the folder
        // "/tmp/new" is tried first.
        std::string reference = hasEnglish ? english : ResolveName(FolderOf(file), "English.lan");
        if (!hasEnglish && !folder.empty() && !std::ifstream(reference)) {
            reference = ResolveName(folder, "English.lan");
        }
        // englishPath names the file whose bytes englishBytes holds, so neighbouring files with
        // the same reference read it once. It is set only after a successful read, which keeps the
        // two in step.
        if (reference != englishPath) {
            if (!ReadRegularFile(reference, englishBytes, kLanguageFileLimit)) {
                return ctx.Fail("cannot read the English file " + reference +
                                " (give it with --english FILE)");
            }
            englishPath = reference;
        }
        std::string bytes;
        if (!ReadRegularFile(file, bytes, kLanguageFileLimit)) {
            return ctx.Fail("cannot read language file " + file);
        }
        LanguageFileReport r = CheckLanguageBytes(bytes, englishBytes, TitleOf(file));
        // CheckLanguageBytes gets bytes and a title but no path, so the path is filled in here.
        r.file = file;
        reports.push_back(std::move(r));
    }
    // One problem in any file is enough for kExitFailed, though all reports are still printed.
    bool clean = std::all_of(reports.begin(), reports.end(),
                             [](const LanguageFileReport& r) { return r.problems.empty(); });
    if (ctx.json) {
        JsonWriter json;
        json.BeginArray();
        for (const LanguageFileReport& r : reports) {
            WriteReport(json, r);
        }
        json.EndArray();
        ctx.Print(json.Text());
    } else {
        for (const LanguageFileReport& r : reports) {
            ctx.Print(r.file + ": " + r.tag + ", " + r.codePage + ", " + std::to_string(r.lines) +
                      " lines, " + std::to_string(r.problems.size()) + " problems");
            for (const LanguageProblem& p : r.problems) {
                ctx.Print("  " + std::to_string(p.line) + " " + p.kind + ": " + p.detail);
            }
        }
    }
    return clean ? kExitOk : kExitFailed;
}

int RunList(CliContext& ctx) {
    std::string folder = LanguagesFolder();
    if (folder.empty()) {
        return ctx.Fail("no installation folder (PATH) or language file is configured");
    }
    JsonWriter json;
    json.BeginArray();
    std::string text;
    for (const std::string& file : LanguageFiles(folder)) {
        std::string bytes;
        // An unreadable file is left out of the list, whereas RunCheck stops at one.
        if (!ReadRegularFile(file, bytes, kLanguageFileLimit)) {
            continue;
        }
        CLanguageTable table;
        table.LoadBytes(bytes);
        std::vector<std::string> raw = CLanguageTable::SplitLines(bytes);
        std::string codePage = raw.size() >= kCodePageLine ? raw[kCodePageLine - 1] : "";
        std::string tag = table.Count() >= kLanguageTagLine ? table.Line(kLanguageTagLine) : "";
        std::string direction = DirectionOfTag(tag);
        json.BeginObject()
            .Field("title", TitleOf(file))
            .Field("file", file)
            .Field("codePage", codePage)
            .Field("tag", tag)
            .Field("direction", direction)
            .EndObject();
        text +=
            TitleOf(file) + "\t" + tag + "\t" + codePage + "\t" + direction + "\t" + file + "\n";
    }
    json.EndArray();
    ctx.Print(ctx.json ? json.Text() : text);
    return kExitOk;
}

// `lang line N` prints one text; `lang lines` every text the loader took.
int RunLine(CliContext& ctx, std::string file, bool hasFile) {
    // RunLangCommand lets `line` through only with one argument after it, so args[1] exists; for
    // `lines` it does not, and the test of all keeps it from being read.
    bool all = ctx.args[0] == "lines";
    int lineNo = 0;
    if (!all && !ParseInt(ctx.args[1], lineNo)) {
        return ctx.Usage("not a line number: " + ctx.args[1]);
    }
    if (!hasFile) {
        file = RootText(kLanguagePathValue);
        if (file.empty()) {
            return ctx.Fail("no language file is configured (szLanguagePath)");
        }
    }
    // The outcome of Load is not looked at below, so a file that cannot be opened has to be caught
    // here.
    if (!std::ifstream(file, std::ios::binary)) {
        return ctx.Fail("cannot read language file " + file);
    }
    CLanguageTable table;
    LanguageLoadHooks hooks; // the file was just opened: no retries expected
    table.Load(file, hooks);
    if (all) {
        JsonWriter json;
        json.BeginArray();
        std::string text;
        // Texts count from 1, so the printed numbers are those `lang line N` takes: the third text
        // comes out as "3:" and its words. The JSON array carries no numbers, and its element 0 is
        // text 1.
        for (int n = 1; n <= table.Count(); ++n) {
            json.String(table.Line(n));
            text += std::to_string(n) + ":" + table.Line(n) + "\n";
        }
        json.EndArray();
        ctx.Print(ctx.json ? json.Text() : text);
        return kExitOk;
    }
    std::string text = table.Line(lineNo);
    if (ctx.json) {
        JsonWriter json;
        json.BeginObject().Field("line", lineNo).Field("text", text).EndObject();
        ctx.Print(json.Text());
    } else {
        ctx.Print(text);
    }
    return kExitOk;
}

} // namespace

int RunLangCommand(CliContext& ctx) {
    std::string file;
    bool missing = false;
    bool hasFile = ctx.TakeOption("--file", file, missing);
    if (missing) {
        return ctx.Usage("--file needs a file name");
    }
    std::string english;
    bool hasEnglish = ctx.TakeOption("--english", english, missing);
    if (missing) {
        return ctx.Usage("--english needs a file name");
    }
    const char* usage = "usage: lang line N [--file FILE] | lines [--file FILE] | check [FILE...] "
                        "[--english FILE] | list";
    if (ctx.args.empty()) {
        return ctx.Usage(usage);
    }
    const std::string& sub = ctx.args[0];
    // An option that the subcommand has no use for, such as --english with `line` or --file with
    // `check`, leads to the usage text instead of being silently ignored.
    if (((sub == "line" && ctx.args.size() == 2) || (sub == "lines" && ctx.args.size() == 1)) &&
        !hasEnglish) {
        return RunLine(ctx, file, hasFile);
    }
    if (sub == "check" && !hasFile) {
        return RunCheck(ctx, english, hasEnglish);
    }
    if (sub == "list" && ctx.args.size() == 1 && !hasFile && !hasEnglish) {
        return RunList(ctx);
    }
    return ctx.Usage(usage);
}

} // namespace mornbell::cli
