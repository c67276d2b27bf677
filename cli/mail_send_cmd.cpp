/*
 * Sends one mail message from the command line through a configured SMTP account. Options are
 * first taken out of ctx.args; then the arguments, the body file, the attachment files and the
 * account are checked before the sender is used, so a mistake there sends nothing. The language
 * file is loaded before sending, and the keeper of the sent copy is handed to the sender before
 * the send call. The outcome is printed as JSON or text.
 */
#include "cli/cli_context.h"
#include "common/json_writer.h"
#include "common/language_table.h"
#include "common/settings_key.h"
#include "mail/sent_folder_keeper.h"
#include "mail/smtp_account.h"
#include "mail/smtp_sender.h"

#include <fstream>
#include <sstream>

namespace mornbell::cli {
namespace {

const char* const kSendUsage =
    "usage: mail send --account N --to ADDR [--cc ADDR] --subject TEXT [--body-file FILE] "
    "[--attach FILE]... [--keep-copy]";

} // namespace

// Status texts and the text part's charset come from the language file.
void LoadLanguageFile() {
    CSettingsKey root;
    std::string file;
    // A failed test leaves the language table as it is, and sending goes on: a missing language
    // file is no error here.
    if (root.Open(Hive::CurrentUser, kSettingsRoot) &&
        root.ReadString(kLanguagePathValue, file, kValueCapacity) && !file.empty() &&
        std::ifstream(file, std::ios::binary)) {
        LanguageLine(0, 1, file.c_str());
    }
}

int RunMailSendCommand(CliContext& ctx) {
    // The word send is dropped when present, so whatever is left after taking the options is an
    // unexpected argument.
    if (!ctx.args.empty() && ctx.args[0] == "send") {
        ctx.args.erase(ctx.args.begin());
    }
    std::string accountText, to, cc, subject, bodyFile;
    // One flag gathers missing values from all the options and is tested once below, which relies
    // on TakeOption not clearing it.
    bool missing = false;
    bool hasAccount = ctx.TakeOption("--account", accountText, missing);
    bool hasTo = ctx.TakeOption("--to", to, missing);
    ctx.TakeOption("--cc", cc, missing);
    bool hasSubject = ctx.TakeOption("--subject", subject, missing);
    bool hasBody = ctx.TakeOption("--body-file", bodyFile, missing);
    bool keepCopy = ctx.TakeFlag("--keep-copy");
    std::vector<std::string> attachments;
    std::string path;
    // --attach may be repeated; each pass takes one out of ctx.args until none is left.
    while (ctx.TakeOption("--attach", path, missing)) {
        attachments.push_back(path);
    }
    if (missing) {
        return ctx.Usage("an option is missing its value; " + std::string(kSendUsage));
    }
    if (!ctx.args.empty()) {
        return ctx.Usage("unexpected argument '" + ctx.args[0] + "'; " + kSendUsage);
    }
    int account = -1;
    if (!hasAccount || !hasTo || !hasSubject) {
        return ctx.Usage(kSendUsage);
    }
    // Account 0 is accepted; a negative number is refused like a text that is no number.
    if (!ParseInt(accountText, account) || account < 0) {
        return ctx.Usage("not an account number: " + accountText);
    }
    std::string body;
    if (hasBody) {
        // Binary mode keeps the bytes, line ends included, as they are in the file.
        std::ifstream in(bodyFile, std::ios::binary);
        if (!in) {
            return ctx.Fail("cannot read body file " + bodyFile);
        }
        std::stringstream text;
        text << in.rdbuf();
        body = text.str();
    }
    for (const std::string& file : attachments) {
        // Opened just to see that it can be read, so a bad path is reported before anything is
        // sent.
        if (!std::ifstream(file, std::ios::binary)) {
            return ctx.Fail("cannot read attachment file " + file);
        }
    }
    mail::SmtpAccount smtp;
    std::string error;
    if (!mail::ReadSmtpAccount(account, smtp, error)) {
        return ctx.Fail(error);
    }
    if (smtp.email.empty()) {
        return ctx.Fail("e-mail account " + accountText + " has no address");
    }
    LoadLanguageFile();
    mail::SmtpSender sender;
    // The copy goes to the sent folder of the install folder (PATH).
    std::string dataFolder;
    // The result matters just with --keep-copy; without that flag the keeper is built but not
    // handed to the sender.
    CSettingsKey::ReadStringOnce(kInstallFolderValue, dataFolder, kSettingsRoot);
    mail::SentFolderKeeper keeper(dataFolder, smtp.email, smtp.shortName);
    if (keepCopy) {
        if (dataFolder.empty()) {
            return ctx.Fail("--keep-copy needs the install folder (settings value PATH)");
        }
        // The sender gets a pointer, so keeper has to live until the send call is done.
        sender.SetSentCopyKeeper(&keeper);
    }
    bool sent = attachments.empty()
                    ? sender.SendPlain(smtp.email, to, subject, body, smtp.server, nullptr, cc)
                    : sender.SendWithAttachments(smtp.email, to, subject, body, smtp.server,
                                                 attachments, nullptr, cc);
    if (ctx.json) {
        JsonWriter json;
        json.BeginObject().Field("sent", sent).Field("account", account).Field("from", smtp.email);
        json.Field("to", to).Field("server", smtp.server.host).Field("port", smtp.server.port);
        if (sent) {
            json.Field("messageId", sender.MessageId())
                .Field("bytes", static_cast<long long>(sender.DataBytesSent()));
            if (keepCopy) {
                json.Field("sentCopy", keeper.Path());
            }
        } else {
            json.Field("error", sender.ErrorText);
        }
        json.EndObject();
        ctx.Print(json.Text());
        return sent ? kExitOk : kExitFailed;
    }
    if (!sent) {
        return ctx.Fail("sending failed: " + sender.ErrorText);
    }
    ctx.Print("sent to " + to + " " + sender.MessageId());
    // An empty path means that no copy was written. The message has already gone out, so the text
    // says sent although the command ends through Fail.
    if (keepCopy && keeper.Path().empty()) {
        return ctx.Fail("sent, but the copy was not kept: " + keeper.Error());
    }
    return kExitOk;
}

} // namespace mornbell::cli
