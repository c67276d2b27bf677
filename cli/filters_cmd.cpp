/*
 * Lists, adds and tests mail filters kept as files in a data folder. RunFiltersCommand picks the
 * handler from a table, and each handler first asks FilterDataFolder for the folder, which also
 * takes --data out of args before the remaining words are counted. The mail module reads and
 * writes the filter files; the two name tables here translate between command words and its
 * numbers. Adding a filter also notifies the running copy, while testing runs one message file
 * through the matching and prints the hits.
 */
#include "cli/cli_context.h"
#include "common/atomic_file.h"
#include "common/json_writer.h"
#include "common/settings_key.h"
#include "mail/mime_header.h"
#include "mail/spam_filter.h"
#include "platform/instance_request.h"

#include <cstdio>
#include <ctime>
#include <map>

namespace mornbell::cli {

// The data folder: --data DIR, else the settings value PATH.
bool FilterDataFolder(CliContext& ctx, std::string& folder, int& exitCode) {
    // The result tells which output to use: folder on true, exitCode on false. Both sources get a
    // closing slash when they lack one, so /tmp/mail and /tmp/mail/ give the same folder. A folder
    // from --data is not looked up on disk here.
    bool missing = false;
    if (ctx.TakeOption("--data", folder, missing)) {
        if (!folder.empty() && folder.back() != '/') {
            folder += '/';
        }
        return true;
    }
    if (missing) {
        exitCode = ctx.Usage("--data needs a folder");
        return false;
    }
    CSettingsKey root;
    if (!root.Open(Hive::CurrentUser, kSettingsRoot) ||
        !root.ReadString(kInstallFolderValue, folder, 4096) || folder.empty()) {
        exitCode = ctx.Fail("no data folder is configured (PATH); give --data DIR");
        return false;
    }
    if (folder.back() != '/') {
        folder += '/';
    }
    return true;
}

namespace {

const std::map<std::string, int> kActions = {{"ignore", mail::kFilterIgnore},
                                             {"delete", mail::kFilterDelete},
                                             {"forward", mail::kFilterForward},
                                             {"reply", mail::kFilterReply}};
const std::map<std::string, int> kFields = {{"sender", mail::kFieldSender},
                                            {"subject", mail::kFieldSubject},
                                            {"either", mail::kFieldSubjectOrSender},
                                            {"body", mail::kFieldBody},
                                            {"headers", mail::kFieldHeaders}};

// Looks a name up by its number, the reverse of the table's key, so it walks the entries. A number
// without an entry gives "unknown", which lets a listing go on past a filter with an unfamiliar
// action or field.
std::string NameOf(const std::map<std::string, int>& table, int value) {
    for (const auto& [name, v] : table) {
        if (v == value) {
            return name;
        }
    }
    return "unknown";
}

int List(CliContext& ctx) {
    std::string data;
    int code = 0;
    if (!FilterDataFolder(ctx, data, code)) {
        return code;
    }
    if (ctx.args.size() != 1) {
        return ctx.Usage("usage: filters list [--data DIR]");
    }
    std::vector<mail::LoadedFilter> filters = mail::LoadFilters(data);
    // The array is opened and closed in both modes, but it is filled and printed only for JSON;
    // text mode prints each line at once.
    JsonWriter json;
    json.BeginArray();
    for (const mail::LoadedFilter& f : filters) {
        // Keeps what follows the last slash: data/a.flt gives a.flt. Without a slash rfind returns
        // npos, npos + 1 wraps to 0 and the whole path stays.
        std::string file = f.path.substr(f.path.rfind('/') + 1);
        if (ctx.json) {
            json.BeginObject()
                .Field("file", file)
                .Field("text", f.filter.m_strText)
                .Field("field", NameOf(kFields, f.filter.m_nField))
                .Field("action", NameOf(kActions, f.filter.m_nAction))
                .Field("case", f.filter.m_bCaseSensitive)
                .Field("version", f.filter.VersionTenths())
                .EndObject();
        } else {
            ctx.Print(file + "\t" + NameOf(kActions, f.filter.m_nAction) + "\t" +
                      NameOf(kFields, f.filter.m_nField) + "\t" +
                      (f.filter.m_bCaseSensitive ? "case" : "nocase") + "\t" + f.filter.m_strText);
        }
    }
    // A damaged file is listed, not dropped: the user may mend or delete it.
    for (const std::string& file : mail::DamagedFilterFiles(data)) {
        if (ctx.json) {
            json.BeginObject().Field("file", file).Field("damaged", true).EndObject();
        } else {
            ctx.Print(file + "\tdamaged record, kept as it is");
        }
    }
    json.EndArray();
    if (ctx.json) {
        ctx.Print(json.Text());
    }
    return kExitOk;
}

int Add(CliContext& ctx) {
    std::string data;
    int code = 0;
    if (!FilterDataFolder(ctx, data, code)) {
        return code;
    }
    std::string text, action = "ignore", field = "subject";
    bool missing = false;
    bool hasText = ctx.TakeOption("--text", text, missing);
    // The comma drops TakeOption's result and tests missing instead: an absent option keeps its
    // default, one without a value is an error. The chain stops at the first missing value.
    if (missing || (ctx.TakeOption("--action", action, missing), missing) ||
        (ctx.TakeOption("--field", field, missing), missing)) {
        return ctx.Usage("an option needs a value");
    }
    bool caseSensitive = ctx.TakeFlag("--case");
    // The two count tests guard the at() calls below, which would throw for an unknown word. Stray
    // words or a repeated option stay in args and fail the size test.
    if (!hasText || text.empty() || ctx.args.size() != 1 || !kActions.count(action) ||
        !kFields.count(field)) {
        return ctx.Usage("usage: filters add --text T [--action ignore|delete|forward|reply] "
                         "[--field sender|subject|either|body|headers] [--case] [--data DIR]");
    }
    mail::CSpamFilter f;
    f.m_strText = text;
    f.m_nAction = kActions.at(action);
    f.m_nField = kFields.at(field);
    f.m_bCaseSensitive = caseSensitive;
    std::string error;
    std::string path = mail::AddFilter(data, f, &error);
    if (path.empty()) {
        return ctx.Fail("cannot add the filter: " + error);
    }
    // Sent after AddFilter has returned a path, so the running copy does not read the filters
    // again too early.
    TellChanged(platform::kChangedFilters);
    std::string file = path.substr(path.rfind('/') + 1);
    // A filter does nothing while filtering is switched off.
    CSettingsKey root;
    // A settings root that cannot be opened counts as switched off. The note goes to stderr, so
    // stdout carries only the file name or the JSON object.
    bool filtering = root.Open(Hive::CurrentUser, kSettingsRoot) &&
                     root.Number("_Setup_Email_Filters_bEnable") != 0;
    if (!filtering) {
        std::fprintf(stderr, "mornbellctl: note: filtering is switched off "
                             "(_Setup_Email_Filters_bEnable), so no filter is applied until it "
                             "is switched on\n");
    }
    if (ctx.json) {
        JsonWriter json;
        json.BeginObject().Field("file", file).Field("filteringEnabled", filtering).EndObject();
        ctx.Print(json.Text());
    } else {
        ctx.Print(file);
    }
    return kExitOk;
}

int Test(CliContext& ctx) {
    std::string data;
    int code = 0;
    if (!FilterDataFolder(ctx, data, code)) {
        return code;
    }
    if (ctx.args.size() != 2) {
        return ctx.Usage("usage: filters test FILE [--data DIR]");
    }
    std::string raw;
    if (!ReadWholeFile(ctx.args[1], raw)) {
        return ctx.Fail("cannot read " + ctx.args[1]);
    }
    mail::MessageParts parts = mail::SplitMessage(raw);
    mail::MessageRecord r;
    r.m_strHeaders = std::string(parts.headers);
    r.m_strBody = std::string(parts.body);
    // Subject and sender are filled twice, raw and decoded, so that the matching has both forms to
    // work with.
    r.m_strSubjectRaw = mail::GetSubject(r.m_strHeaders);
    r.m_strSubject = mail::DecodedHeader(r.m_strHeaders, "Subject");
    r.m_strSenderRaw = mail::GetFrom(r.m_strHeaders);
    r.m_strSender = mail::DecodedHeader(r.m_strHeaders, "From");
    r.m_strDate = mail::GetDate(r.m_strHeaders);
    std::vector<mail::FilterHit> hits;
    mail::MatchFilters(r, mail::LoadFilters(data), std::time(nullptr), hits);
    JsonWriter json;
    json.BeginArray();
    for (const mail::FilterHit& h : hits) {
        std::string file = h.filterPath.substr(h.filterPath.rfind('/') + 1);
        if (ctx.json) {
            json.BeginObject()
                .Field("file", file)
                .Field("action", NameOf(kActions, h.action))
                .EndObject();
        } else {
            ctx.Print(file + "\t" + NameOf(kActions, h.action));
        }
    }
    json.EndArray();
    // No hit is an empty array in JSON and a line of its own in text; both count as success.
    if (ctx.json) {
        ctx.Print(json.Text());
    } else if (hits.empty()) {
        ctx.Print("no filter matches");
    }
    return kExitOk;
}

} // namespace

int RunFiltersCommand(CliContext& ctx) {
    // The subcommand word stays in args[0], so the handlers count it: list and add expect one
    // word, test expects two.
    static const std::map<std::string, int (*)(CliContext&)> kSubcommands = {
        {"list", List}, {"add", Add}, {"test", Test}};
    if (ctx.args.empty()) {
        return ctx.Usage("filters needs a command: list, add or test");
    }
    auto it = kSubcommands.find(ctx.args[0]);
    if (it == kSubcommands.end()) {
        return ctx.Usage("unknown filters command '" + ctx.args[0] + "'");
    }
    return it->second(ctx);
}

} // namespace mornbell::cli
