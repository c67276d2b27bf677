/*
 * Lists, switches and downloads plug-in libraries and compares the installed ones with the
 * catalogue. RunPluginsCommand picks a handler by the first argument; a handler takes its options
 * first, counts the arguments that are left, and then reads the Plugins folder or the catalogue or
 * stores a setting. Helpers that can fail report the error themselves, put the code to return into
 * exitCode and answer false, so their callers just pass that code on.
 */
#include "cli/cli_context.h"
#include "common/json_writer.h"
#include "common/language_table.h"
#include "common/settings_key.h"
#include "plugins/catalogue.h"
#include "plugins/catalogue_client.h"
#include "plugins/plugin_folder.h"
#include "plugins/plugin_updates.h"

#include <fstream>

namespace mornbell::cli {

// Has to stand outside the unnamed namespace: inside it the declaration would name a different
// function, local to this file.
bool FilterDataFolder(CliContext& ctx, std::string& folder, int& exitCode);

namespace {

using namespace mornbell::plugins;

const char* const kPluginsUsage =
    "usage: plugins list [--data DIR] | enable FILE | disable FILE\n"
    "       | catalogue [--url URL] [--timeout S] | download FILE [--update] [--url URL] "
    "[--timeout S] [--data DIR]\n"
    "       | updates [--url URL] [--timeout S] [--data DIR]";

void LoadLanguageFile() {
    CSettingsKey root;
    std::string file;
    // A missing or unreadable language file is no error: the command goes on without loading it.
    if (root.Open(Hive::CurrentUser, kSettingsRoot) &&
        root.ReadString(kLanguagePathValue, file, kValueCapacity) && !file.empty() &&
        std::ifstream(file, std::ios::binary)) {
        LanguageLine(0, 1, file.c_str());
    }
}

// The catalogue's settings, with --url in place of the stored address.
bool Settings(CliContext& ctx, HttpSettings& settings, int& exitCode) {
    // The stored settings come first, and the options below then replace single fields of this
    // copy.
    settings = ReadHttpSettings();
    std::string url;
    bool missing = false;
    if (ctx.TakeOption("--url", url, missing)) {
        // An address that fails the test ends the command; the stored one is not used in its
        // place.
        if (!AcceptableBaseUrl(url)) {
            exitCode = ctx.Usage("--url takes an https:// address");
            return false;
        }
        settings.baseUrl = NormalisedBaseUrl(url);
    } else if (missing) {
        exitCode = ctx.Usage("--url needs an address");
        return false;
    }
    std::string timeout;
    if (ctx.TakeOption("--timeout", timeout, missing)) {
        int seconds = 0;
        // The bounds belong to the range: 1 and 600 pass, 0 and 601 are refused, as is a text that
        // is no number.
        if (!ParseInt(timeout, seconds) || seconds < 1 || seconds > 600) {
            exitCode = ctx.Usage("--timeout takes 1 to 600 seconds");
            return false;
        }
        // One option sets both limits: --timeout 30 allows 30 seconds for connecting and 30
        // seconds for a stalled transfer.
        settings.stallSeconds = seconds;
        settings.connectTimeoutSeconds = seconds;
    } else if (missing) {
        exitCode = ctx.Usage("--timeout needs a number of seconds");
        return false;
    }
    return true;
}

int List(CliContext& ctx) {
    std::string data;
    int exitCode = kExitOk;
    // Takes --data out of ctx.args, so it has to run before the arguments are counted.
    if (!FilterDataFolder(ctx, data, exitCode)) {
        return exitCode;
    }
    if (ctx.args.size() != 1) {
        return ctx.Usage(kPluginsUsage);
    }
    LoadLanguageFile();
    std::vector<ListedPlugin> list = ListPlugins(PluginsFolderFor(data), BuiltQtVersion());
    if (ctx.json) {
        JsonWriter json;
        json.BeginObject().Key("plugins").BeginArray();
        for (const ListedPlugin& p : list) {
            json.BeginObject()
                .Field("file", p.file)
                .Field("name", p.note.name)
                .Field("version", p.note.version)
                .Field("abi", static_cast<long long>(p.note.abi))
                .Field("enabled", p.enabled)
                .Field("loadable", p.loadable)
                .Field("reason", p.reason)
                .EndObject();
        }
        json.EndArray().EndObject();
        ctx.Print(json.Text());
        return kExitOk;
    }
    // The text output gives the reason just for a library that cannot be loaded; the JSON above
    // has the field in each entry.
    for (const ListedPlugin& p : list) {
        ctx.Print(p.file + "\t" + p.note.name + "\t" + (p.enabled ? "enabled" : "disabled") +
                  (p.loadable ? "" : "\t" + p.reason));
    }
    return kExitOk;
}

// Serves both enable and disable, and changes the stored setting; no step here looks whether the
// Plugins folder holds such a file.
int Enable(CliContext& ctx, bool enable) {
    if (ctx.args.size() != 2) {
        return ctx.Usage(kPluginsUsage);
    }
    const std::string& file = ctx.args[1];
    // Only a bare file name passes. A slash would make it a path, as in ../a.so, and a leading dot
    // rules out names such as .. and hidden files.
    if (file.empty() || file.find('/') != std::string::npos || file[0] == '.') {
        return ctx.Usage("FILE is the name of a library in the Plugins folder");
    }
    if (!SetPluginEnabled(file, enable)) {
        return ctx.Fail("the setting could not be stored" + StoreNote(ctx));
    }
    if (ctx.json) {
        JsonWriter json;
        json.BeginObject().Field("file", file).Field("enabled", enable).EndObject();
        ctx.Print(json.Text());
    }
    return kExitOk;
}

// Gets the catalogue and parses it into parse. On false the error has been reported and exitCode
// holds the code to return. A session is optional: Catalogue makes its single request without one,
// while Download passes its own so that it can use the same session for the library afterwards.
bool Fetch(CliContext& ctx, const HttpSettings& settings, CatalogueParse& parse, int& exitCode,
           HttpSession* session = nullptr) {
    FetchResult fetched = FetchCatalogue(settings, {}, nullptr, session);
    if (!fetched.ok) {
        exitCode = ctx.Fail(fetched.error);
        return false;
    }
    parse = ParseCatalogue(fetched.body);
    // A transfer that worked can still bring a body that is no catalogue, hence this second test.
    if (!parse.ok) {
        exitCode = ctx.Fail("Recived corupted data.");
        return false;
    }
    return true;
}

int Catalogue(CliContext& ctx) {
    HttpSettings settings;
    int exitCode = kExitOk;
    if (!Settings(ctx, settings, exitCode)) {
        return exitCode;
    }
    if (ctx.args.size() != 1) {
        return ctx.Usage(kPluginsUsage);
    }
    LoadLanguageFile();
    CatalogueParse parse;
    if (!Fetch(ctx, settings, parse, exitCode)) {
        return exitCode;
    }
    JsonWriter json;
    // The JSON text is built in both modes but printed once at the end; the text lines go out
    // while the loop runs.
    json.BeginObject().Key("records").BeginArray();
    for (const CatalogueRecord& r : parse.records) {
        json.BeginObject()
            .Field("name", r.name)
            .Field("file", r.file)
            .Field("size", static_cast<long long>(r.size))
            .Field("sha256", r.sha256)
            .EndObject();
        if (!ctx.json) {
            ctx.Print(r.name + "   (" + r.file + ")\t" + std::to_string(r.size));
        }
    }
    json.EndArray().EndObject();
    if (ctx.json) {
        ctx.Print(json.Text());
    }
    return kExitOk;
}

int Download(CliContext& ctx) {
    HttpSettings settings;
    int exitCode = kExitOk;
    std::string data;
    // --update: another build of an installed library is replaced.
    const IfInstalled ifInstalled =
        ctx.TakeFlag("--update") ? IfInstalled::ReplaceOtherBuild : IfInstalled::Refuse;
    // Both helpers take options out of ctx.args, so the count below sees just download and FILE.
    // The second is not called when the first fails, so exitCode holds the code of the one that
    // failed.
    if (!Settings(ctx, settings, exitCode) || !FilterDataFolder(ctx, data, exitCode)) {
        return exitCode;
    }
    if (ctx.args.size() != 2) {
        return ctx.Usage(kPluginsUsage);
    }
    LoadLanguageFile();
    // Shared by the catalogue request and the library download that follows it.
    HttpSession session;
    CatalogueParse parse;
    if (!Fetch(ctx, settings, parse, exitCode, &session)) {
        return exitCode;
    }
    // Points into parse.records, so parse has to stay unchanged until the download and the output
    // are done.
    const CatalogueRecord* record = nullptr;
    for (const CatalogueRecord& r : parse.records) {
        // The name has to match exactly, upper and lower case included; if a file is listed twice,
        // the first record is used.
        if (r.file == ctx.args[1]) {
            record = &r;
            break;
        }
    }
    if (record == nullptr) {
        return ctx.Fail("the catalogue lists no file " + ctx.args[1]);
    }
    DownloadResult result = DownloadPlugin(settings, *record, PluginsFolderFor(data), {}, nullptr,
                                           &session, ifInstalled);
    if (!result.ok) {
        return ctx.Fail(result.error);
    }
    JsonWriter json;
    json.BeginObject()
        .Field("file", record->file)
        .Field("size", static_cast<long long>(result.size))
        .Field("sha256", result.sha256)
        .Field("installed", result.installed)
        .Field("replaced", result.replaced)
        .EndObject();
    ctx.Print(ctx.json ? json.Text() : result.installed);
    return kExitOk;
}

// The installed libraries that the catalogue has another build of.
int Updates(CliContext& ctx) {
    HttpSettings settings;
    int exitCode = kExitOk;
    std::string data;
    if (!Settings(ctx, settings, exitCode) || !FilterDataFolder(ctx, data, exitCode)) {
        return exitCode;
    }
    if (ctx.args.size() != 1) {
        return ctx.Usage(kPluginsUsage);
    }
    LoadLanguageFile();
    UpdateCheck check = CheckPluginUpdates(settings, PluginsFolderFor(data));
    // Text mode reports a failed check through Fail. JSON mode prints an object either way, with
    // the error text in it, and shows the failure by the exit code.
    if (!ctx.json) {
        if (!check.checked) {
            return ctx.Fail(check.error);
        }
        for (const PluginUpdate& u : check.updates) {
            ctx.Print(u.name + "   (" + u.file + ")\t" + u.library);
        }
        return kExitOk;
    }
    JsonWriter json;
    json.BeginObject().Field("checked", check.checked).Key("updates").BeginArray();
    for (const PluginUpdate& u : check.updates) {
        json.BeginObject()
            .Field("name", u.name)
            .Field("file", u.file)
            .Field("installedSha256", u.installedSha256)
            .Field("catalogueSha256", u.catalogueSha256)
            .EndObject();
    }
    json.EndArray().Field("error", check.error).EndObject();
    ctx.Print(json.Text());
    return check.checked ? kExitOk : kExitFailed;
}

} // namespace

int RunPluginsCommand(CliContext& ctx) {
    if (ctx.args.empty()) {
        return ctx.Usage(kPluginsUsage);
    }
    // Refers to an element of ctx.args, so it is not to be read once a handler has started taking
    // options out of that vector.
    const std::string& sub = ctx.args[0];
    if (sub == "list") {
        return List(ctx);
    }
    if (sub == "enable" || sub == "disable") {
        return Enable(ctx, sub == "enable");
    }
    if (sub == "catalogue") {
        return Catalogue(ctx);
    }
    if (sub == "download") {
        return Download(ctx);
    }
    if (sub == "updates") {
        return Updates(ctx);
    }
    return ctx.Usage(kPluginsUsage);
}

} // namespace mornbell::cli
