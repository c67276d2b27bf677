/*
 * Lists, reads, writes, deletes and dumps settings keys from the command line, in the user's hive
 * or, when ctx.machine is set, in the machine's. RunSettingsCommand picks a handler by the first
 * argument, which stays in ctx.args, so the argument counts in the handlers include the
 * subcommand's own name. The handlers check that count before they touch the store, and those that
 * show JSON share one object writer. Set and Delete also tell a running copy of the program, but
 * only after the store has accepted the change.
 */
#include "cli/cli_context.h"
#include "common/json_writer.h"
#include "common/settings_key.h"
#include "platform/instance_request.h"

#include <algorithm>
#include <cctype>
#include <functional>

namespace mornbell::cli {
namespace {

Hive HiveOf(const CliContext& ctx) {
    return ctx.machine ? Hive::LocalMachine : Hive::CurrentUser;
}

// Matches whole path components, ignoring case: with key "A\B", the paths "a\b" and "A\B\C" match
// but "A\Bc" does not, because the character after the prefix must be a backslash. The size test
// has to come first, since it keeps both std::equal and the index into path in range.
bool IsAtOrBelow(const std::string& path, const std::string& key) {
    auto same = [](char a, char b) {
        // tolower is undefined for negative values other than EOF, so bytes above 127 must go
        // through unsigned char.
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    };
    return path.size() >= key.size() && std::equal(key.begin(), key.end(), path.begin(), same) &&
           (path.size() == key.size() || path[key.size()] == '\\');
}

// The running copy reads the user's tree; what it keeps in memory from the
// accounts key is the account list.
void TellChangedKey(const CliContext& ctx, const std::string& path) {
    // Set and Delete pass the key as the user typed it, so it is normalised before it is compared
    // with the constants.
    std::string key = NormaliseKeyPath(path);
    if (ctx.machine || !IsAtOrBelow(key, kSettingsRoot)) {
        return;
    }
    // A change to the accounts key sends two notices, the account one first and then the general
    // one below.
    if (IsAtOrBelow(key, kEmailAccountsKey)) {
        TellChanged(platform::kChangedAccounts);
    }
    TellChanged(platform::kChangedSettings);
}

// Values of one open key, in name order.
std::vector<std::pair<std::string, std::string>> ValuesOf(CSettingsKey& key) {
    std::vector<std::string> names;
    key.ListValueNames(names);
    std::vector<std::pair<std::string, std::string>> values;
    for (const std::string& name : names) {
        // Declared inside the loop, so that no text is carried over from one value to the next.
        std::string text;
        // Read whatever its length; the listing must show every value.
        if (key.ReadString(name, text, static_cast<size_t>(1) << 30)) {
            values.emplace_back(name, text);
        } else {
            // A value that ReadString refuses is tried as a number and shown in decimal, so a
            // stored 0x10 is listed as "16".
            uint32_t dword = 0;
            if (key.ReadDword(name, dword)) {
                values.emplace_back(name, std::to_string(dword));
            }
        }
    }
    return values;
}

// Numbers arrive here already turned into text, so all values become JSON strings. A null
// `subkeys` leaves the field out altogether, while an empty list still gives an empty array, which
// lets a reader tell "not asked for" from "none".
void WriteKeyObject(JsonWriter& json, const std::string& path,
                    const std::vector<std::pair<std::string, std::string>>& values,
                    const std::vector<std::string>* subkeys) {
    json.BeginObject().Field("key", path).Key("values").BeginObject();
    for (const auto& [name, text] : values) {
        json.Field(name, text);
    }
    json.EndObject();
    if (subkeys != nullptr) {
        json.Key("subkeys").BeginArray();
        for (const std::string& s : *subkeys) {
            json.String(s);
        }
        json.EndArray();
    }
    json.EndObject();
}

int List(CliContext& ctx) {
    // args[0] is "list" itself, so a key is present only from two arguments up; without one the
    // listing starts at kSettingsRoot.
    std::string path = ctx.args.size() > 1 ? ctx.args[1] : kSettingsRoot;
    if (ctx.args.size() > 2) {
        return ctx.Usage("settings list takes at most one key");
    }
    CSettingsKey key;
    if (!key.Open(HiveOf(ctx), path)) {
        return ctx.Fail("no such key: " + path);
    }
    auto values = ValuesOf(key);
    std::vector<std::string> subkeys;
    key.ListSubkeys(subkeys);
    if (ctx.json) {
        JsonWriter json;
        WriteKeyObject(json, key.Path(), values, &subkeys);
        ctx.Print(json.Text());
        return kExitOk;
    }
    std::string out = "[" + key.Path() + "]\n";
    for (const auto& [name, text] : values) {
        out += name + "=" + text + "\n";
    }
    for (const std::string& s : subkeys) {
        // The text form gives the full path of a subkey, ready to be passed to another call; the
        // JSON form gives the bare name.
        out += "[" + key.Path() + "\\" + s + "]\n";
    }
    std::fputs(out.c_str(), stdout);
    return kExitOk;
}

int Get(CliContext& ctx) {
    // Three counts "get", the key and the value name.
    if (ctx.args.size() != 3) {
        return ctx.Usage("usage: settings get KEY VALUE");
    }
    CSettingsKey key;
    if (!key.Open(HiveOf(ctx), ctx.args[1])) {
        return ctx.Fail("no such key: " + ctx.args[1]);
    }
    std::string text;
    if (!key.ReadString(ctx.args[2], text, static_cast<size_t>(1) << 30)) {
        return ctx.Fail("no such value: " + ctx.args[2]);
    }
    if (ctx.json) {
        JsonWriter json;
        // The one value is wrapped in a list so that the JSON has the same shape as that of
        // `list`, without the subkeys.
        WriteKeyObject(json, key.Path(), {{ctx.args[2], text}}, nullptr);
        ctx.Print(json.Text());
    } else {
        ctx.Print(text);
    }
    return kExitOk;
}

int Set(CliContext& ctx) {
    if (ctx.args.size() != 4) {
        return ctx.Usage("usage: settings set KEY VALUE TEXT");
    }
    CSettingsKey key;
    // Missing keys are made on the way, unlike in Get and Delete, which fail on them. A key made
    // here stays even when the write below fails.
    if (!key.OpenOrCreate(HiveOf(ctx), ctx.args[1])) {
        return ctx.Fail("cannot create key: " + ctx.args[1] + StoreNote(ctx));
    }
    if (!key.WriteString(ctx.args[2], ctx.args[3])) {
        return ctx.Fail("cannot write value: " + ctx.args[2] + StoreNote(ctx));
    }
    // Reached only when the write succeeded, so a running copy is not sent to read a change that
    // never happened.
    TellChangedKey(ctx, ctx.args[1]);
    if (ctx.json) {
        JsonWriter json;
        WriteKeyObject(json, key.Path(), {{ctx.args[2], ctx.args[3]}}, nullptr);
        ctx.Print(json.Text());
    }
    return kExitOk;
}

int Delete(CliContext& ctx) {
    // The count selects the form: two arguments delete the whole key, three delete one value in
    // it.
    if (ctx.args.size() != 2 && ctx.args.size() != 3) {
        return ctx.Usage("usage: settings delete KEY [VALUE]");
    }
    if (ctx.args.size() == 2) {
        if (!CSettingsKey::DeleteKey(HiveOf(ctx), ctx.args[1])) {
            return ctx.Fail("cannot delete key (missing, or it has subkeys): " + ctx.args[1] +
                            StoreNote(ctx));
        }
        TellChangedKey(ctx, ctx.args[1]);
        return kExitOk;
    }
    CSettingsKey key;
    if (!key.Open(HiveOf(ctx), ctx.args[1])) {
        return ctx.Fail("no such key: " + ctx.args[1]);
    }
    // LastError is read straight after the failed call, to tell a value that was not there from
    // one that could not be removed.
    if (!key.DeleteValue(ctx.args[2])) {
        return ctx.Fail(
            (key.LastError() == kSettingsNotFound ? "no such value: " : "cannot delete value: ") +
            ctx.args[2] + StoreNote(ctx));
    }
    TellChangedKey(ctx, ctx.args[1]);
    return kExitOk;
}

int Export(CliContext& ctx) {
    if (ctx.args.size() != 1) {
        return ctx.Usage("settings export takes no arguments");
    }
    JsonWriter json;
    std::string text;
    // The array is opened and closed in text mode too, where it stays empty and is dropped; only
    // the output at the end depends on the mode.
    json.BeginArray();
    // Depth first from the top of the tree.
    std::function<void(const std::string&)> walk = [&](const std::string& path) {
        CSettingsKey key;
        // A key that cannot be opened is skipped with everything below it, and the export carries
        // on and still reports success.
        if (!key.Open(HiveOf(ctx), path)) {
            return;
        }
        auto values = ValuesOf(key);
        std::vector<std::string> subkeys;
        key.ListSubkeys(subkeys);
        if (ctx.json) {
            WriteKeyObject(json, key.Path(), values, nullptr);
        } else {
            text += "[" + key.Path() + "]\n";
            for (const auto& [name, value] : values) {
                text += name + "=" + value + "\n";
            }
            text += "\n";
        }
        for (const std::string& s : subkeys) {
            // The subkey names were collected before the descent, and this level's key stays open
            // until all of its subkeys have been walked. The lambda can call itself because it
            // captures the std::function by reference.
            walk(key.Path() + "\\" + s);
        }
    };
    // The walk starts at "Software", not at kSettingsRoot as `list` does by default.
    walk("Software");
    json.EndArray();
    if (ctx.json) {
        ctx.Print(json.Text());
    } else {
        std::fputs(text.c_str(), stdout);
    }
    return kExitOk;
}

} // namespace

int RunSettingsCommand(CliContext& ctx) {
    // Must come before args[0] is read, which would be out of range on an empty list.
    if (ctx.args.empty()) {
        return ctx.Usage("settings: list, get, set, delete or export");
    }
    const std::string& sub = ctx.args[0];
    if (sub == "list") {
        return List(ctx);
    }
    if (sub == "get") {
        return Get(ctx);
    }
    if (sub == "set") {
        return Set(ctx);
    }
    if (sub == "delete") {
        return Delete(ctx);
    }
    if (sub == "export") {
        return Export(ctx);
    }
    return ctx.Usage("unknown settings command '" + sub + "'");
}

} // namespace mornbell::cli
