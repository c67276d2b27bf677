/*
 * Decodes a mail message file for display, and lists either the local mail folders or the messages
 * in one of them. Both commands leave the subcommand word in ctx.args[0], so the file or folder
 * name is ctx.args[1]. The folder command first settles the data folder and hands that path to the
 * mail functions that list the records. Results go out as one JSON object when ctx.json is set,
 * otherwise as plain text.
 */
#include "cli/mail_cmd.h"
#include "common/atomic_file.h"
#include "common/json_writer.h"
#include "common/language_table.h"
#include "common/path_case.h"
#include "common/settings_key.h"
#include "mail/email_file.h"
#include "mail/local_folders.h"
#include "mail/mime_extract.h"

#include <cstdio>

namespace mornbell::cli {
namespace {

using mail::CEmailFile;

// The data folder: --data DIR, else the settings value PATH.
bool DataFolder(CliContext& ctx, std::string& folder, int& exitCode) {
    // Tells an option given without its value from one not given at all; just the latter falls
    // back to the settings.
    bool missing = false;
    if (ctx.TakeOption("--data", folder, missing)) {
        return true;
    }
    if (missing) {
        exitCode = ctx.Usage("--data needs a folder");
        return false;
    }
    CSettingsKey root;
    // The tests run in this order because the value can be read only from an opened key. An empty
    // value counts as not configured, so no path is built from it.
    if (!root.Open(Hive::CurrentUser, kSettingsRoot) ||
        !root.ReadString(kInstallFolderValue, folder, kValueCapacity) || folder.empty()) {
        exitCode = ctx.Fail("no data folder is configured (PATH); give --data DIR");
        return false;
    }
    return true;
}

void PrintDecoded(const CliContext& ctx, const mail::DecodedMessage& m) {
    if (ctx.json) {
        JsonWriter json;
        json.BeginObject().Key("headers").BeginObject();
        json.Field("from", m.from).Field("to", m.to).Field("cc", m.cc);
        json.Field("subject", m.subject).Field("date", m.date).Field("messageId", m.messageId);
        json.EndObject();
        json.Field("text", m.text);
        // The key is written in both cases: null means no HTML part, an empty string means a part
        // without content.
        json.Key("html");
        if (m.hasHtml) {
            json.String(m.html);
        } else {
            json.Null();
        }
        json.Key("attachments").BeginArray();
        for (const mail::DecodedAttachment& a : m.attachments) {
            json.BeginObject().Field("name", a.name).Field("type", a.type);
            json.Field("size", static_cast<long long>(a.size)).EndObject();
        }
        json.EndArray().EndObject();
        ctx.Print(json.Text());
        return;
    }
    ctx.Print("From: " + m.from + "\nTo: " + m.to + "\nCc: " + m.cc + "\nSubject: " + m.subject +
              "\nDate: " + m.date + "\nMessage-ID: " + m.messageId + "\n\n");
    // The text goes out as it is, not copied into one more string.
    std::fwrite(m.text.data(), 1, m.text.size(), stdout);
    // The leading line break keeps what follows off the last line of the text, which need not end
    // in one.
    std::string out = "\n";
    if (m.hasHtml) {
        out += "\n[HTML part: " + std::to_string(m.html.size()) + " bytes]\n";
    }
    for (const mail::DecodedAttachment& a : m.attachments) {
        out += "[attachment] " + a.name + "\t" + a.type + "\t" + std::to_string(a.size) + "\n";
    }
    ctx.Print(out);
}

} // namespace

int RunMailDecode(CliContext& ctx) {
    if (ctx.args.size() != 2) {
        return ctx.Usage("usage: mail decode FILE");
    }
    std::string bytes;
    if (!ReadWholeFile(ctx.args[1], bytes, CEmailFile::kMaxFileSize)) {
        return ctx.Fail("cannot read " + ctx.args[1]);
    }
    // A message kept in a local folder is decoded from its record.
    CEmailFile record;
    // When this fails, the file is decoded as the raw message itself.
    if (record.Deserialize(bytes)) {
        bytes = std::move(record.m_strMessage);
    }
    mail::DecodedMessage m = mail::DecodeMessage(bytes);
    // The decoded message holds no views into the raw one.
    std::string().swap(bytes);
    PrintDecoded(ctx, m);
    return kExitOk;
}

// With a folder name this lists its messages, without one it lists the folders with their message
// counts. --data is taken out before the arguments are counted, or the option and its value would
// count as arguments too.
int RunMailFolders(CliContext& ctx) {
    std::string data;
    int exitCode = kExitOk;
    if (!DataFolder(ctx, data, exitCode)) {
        return exitCode;
    }
    if (ctx.args.size() > 2) {
        return ctx.Usage("usage: mail folders [FOLDER] [--data DIR]");
    }
    if (ctx.args.size() == 2) {
        const std::string& folder = ctx.args[1];
        std::string path = mail::MailFolderPath(data, folder);
        // An empty path is how a name is refused, so it is tested before the folder is looked for
        // or listed.
        if (path.empty()) {
            return ctx.Usage("not a folder name: " + folder);
        }
        // The three fixed folders exist before their first message.
        bool fixed = folder == mail::kSentFolder || folder == mail::kTrashFolder ||
                     folder == mail::kSpamFolder;
        // A missing user folder is an error, so that a mistyped name is not shown as an empty
        // folder.
        if (!fixed && !FolderExists(path)) {
            return ctx.Fail("there is no mail folder " + folder + " (mail folders lists them)");
        }
        std::vector<mail::LocalMessage> list = mail::ListFolder(data, folder);
        JsonWriter json;
        std::string text;
        json.BeginObject().Field("folder", folder).Key("messages").BeginArray();
        for (const mail::LocalMessage& m : list) {
            json.BeginObject().Field("file", m.fileName).Field("from", m.sender);
            json.Field("to", m.recipient).Field("subject", m.subject).Field("date", m.dateText);
            json.Field("time", static_cast<long long>(m.date));
            // The size is that of the message held in the record, not of the file around it.
            json.Field("size", static_cast<long long>(m.record.m_strMessage.size()));
            json.Field("attachments", m.attachments).Field("spam", m.record.m_bSpam);
            json.Field("account", m.record.m_strAccountName);
            json.Field("address", m.record.m_strAccountAddress).EndObject();
            text += m.fileName + "\t" + m.sender + "\t" + m.subject + "\t" + m.dateText + "\n";
        }
        json.EndArray().EndObject();
        ctx.Print(ctx.json ? json.Text() : text);
        return kExitOk;
    }
    // Shown names come from the configured language file when there is one.
    CSettingsKey root;
    std::string lan;
    if (ProcessLanguageTable().Count() == 0 && root.Open(Hive::CurrentUser, kSettingsRoot) &&
        root.ReadString(kLanguagePathValue, lan, kValueCapacity) && FileExists(lan)) {
        // Called to load the file; the returned text is not needed. If a test above fails, the
        // table stays empty and the fallback names are used.
        LanguageLine(0, 1, lan.c_str());
    }
    // Has to be used after the loading above. With an empty table shown(1362, "Sent Items") gives
    // "Sent Items"; with a filled one it gives Lang(1362).
    auto shown = [](int line, const char* fallback) {
        return ProcessLanguageTable().Count() > 0 ? Lang(line) : std::string(fallback);
    };
    // name is the key that ListFolder and the FOLDER argument take; shown is for display.
    struct Row {
        std::string name, shown;
    };
    std::vector<Row> rows = {{mail::kSentFolder, shown(1362, "Sent Items")},
                             {mail::kTrashFolder, shown(1363, "Deleted Items")},
                             {mail::kSpamFolder, shown(1364, "Auto-deleted spam")}};
    for (const mail::UserFolder& f : mail::ListUserFolders(data)) {
        rows.push_back({f.folderName, f.shownName});
    }
    JsonWriter json;
    std::string text;
    json.BeginObject().Key("folders").BeginArray();
    for (const Row& r : rows) {
        // The count is the length of a full listing, so this command lists each folder once.
        size_t count = mail::ListFolder(data, r.name).size();
        json.BeginObject().Field("name", r.name).Field("shown", r.shown);
        json.Field("count", static_cast<long long>(count)).EndObject();
        text += r.name + "\t" + r.shown + "\t" + std::to_string(count) + "\n";
    }
    json.EndArray().EndObject();
    ctx.Print(ctx.json ? json.Text() : text);
    return kExitOk;
}

} // namespace mornbell::cli
