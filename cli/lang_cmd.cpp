#include "cli/cli_context.h"
#include "common/json_writer.h"
#include "common/language_table.h"
#include "common/settings_key.h"

#include <fstream>

namespace mornbell::cli {

int RunLangCommand(CliContext& ctx) {
    std::string file;
    bool missing = false;
    bool hasFile = ctx.TakeOption("--file", file, missing);
    if (missing) {
        return ctx.Usage("--file needs a file name");
    }
    if (ctx.args.size() != 2 || ctx.args[0] != "line") {
        return ctx.Usage("usage: lang line N [--file FILE]");
    }
    int lineNo = 0;
    if (!ParseInt(ctx.args[1], lineNo)) {
        return ctx.Usage("not a line number: " + ctx.args[1]);
    }
    if (!hasFile) {
        CSettingsKey root;
        if (!root.Open(Hive::CurrentUser, kSettingsRoot) ||
            !root.ReadString(kLanguagePathValue, file, kValueCapacity) || file.empty()) {
            return ctx.Fail("no language file is configured (szLanguagePath)");
        }
    }
    if (!std::ifstream(file, std::ios::binary)) {
        return ctx.Fail("cannot read language file " + file);
    }
    CLanguageTable table;
    LanguageLoadHooks hooks; // the file was just opened: no retries expected
    table.Load(file, hooks);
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

} // namespace mornbell::cli
