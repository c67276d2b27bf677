/*
 * Checks the mail accounts that are due, without a user present, and prints what came of it.
 * MailChecker does the checking and tells PrintingHost of new messages, questions go to
 * NoUserBridge, and AutomaticMail sends the queued mail when drained. RunMailCheckAll then turns
 * the results, the announced messages and the two kinds of report into JSON or tab-separated
 * lines. The language file must be loaded before the check starts, since the bridge recognises one
 * question by its text.
 */
#include "cli/cli_context.h"
#include "common/json_writer.h"
#include "mail/automatic_mail.h"
#include "mail/mail_check.h"
#include "mail/mail_settings.h"
#include "mail/message_lists.h"

#include "common/language_table.h"

#include <cstdio>

namespace mornbell::cli {

// When this returns false the command ends at once with exitCode; folder is used only after true.
bool FilterDataFolder(CliContext& ctx, std::string& folder, int& exitCode);

namespace {

// Collects what each check announced; everything else is silent.
class PrintingHost : public mail::MailCheckHost {
public:
    void Announced(const mail::MailAccount& account,
                   const std::vector<mail::MessageRecord>& fresh) override {
        // The fields are copied, so the items outlive the records passed in. Several calls add to
        // one list, in the order of the calls.
        for (const mail::MessageRecord& r : fresh) {
            announced.push_back({account.m_strEmail, r.m_strSender, r.m_strSubject, r.m_strUid});
        }
    }
    struct Item {
        std::string account;
        std::string sender;
        std::string subject;
        std::string uid;
    };
    std::vector<Item> announced;
};

// Prompts are answered as a user who is away would: no deletion without
// asking, no reader started. The questions before an automatic send take
// the --answer given (default: yes, as the boxes' countdowns do).
class NoUserBridge : public UiBridge {
public:
    explicit NoUserBridge(int sendAnswer) : sendAnswer_(sendAnswer) {}
    // There is no queue: the work runs in the caller's thread and has finished when post returns.
    void post(std::function<void()> fn) override { fn(); }
    int ask(const UiPrompt& prompt) override {
        // The questions before an auto-response or a forward, and before a
        // Reply filter's answer (line 589, bound to no value).
        if (prompt.confirm) {
            const std::string& value = prompt.confirm->valueName;
            const std::string filterAsk = Lang(589);
            if (value == mail::kCancelAutoResponseConfirm ||
                value == mail::kCancelForwardingConfirm ||
                (value.empty() && prompt.confirm->buttonSet == kButtonsYesNo &&
                 filterAsk != Lang(0) &&
                 prompt.text.compare(0, filterAsk.size(), filterAsk) == 0)) {
                return sendAnswer_;
            }
        }
        // Prompts without a confirm part end here too, which is why confirm is tested before it is
        // read.
        return prompt.cancelAnswer;
    }

private:
    int sendAnswer_;
};

} // namespace

int RunMailCheckAll(CliContext& ctx) {
    std::string data;
    int code = 0;
    // Takes --data out of the arguments, so it has to run before the count below, which accepts
    // nothing but the subcommand's name.
    if (!FilterDataFolder(ctx, data, code)) {
        return code;
    }
    std::string answer = "yes";
    bool missing = false;
    ctx.TakeOption("--answer", answer, missing);
    if (ctx.args.size() != 1 || missing || (answer != "yes" && answer != "no")) {
        return ctx.Usage("usage: mail check-all [--data DIR] [--answer yes|no]");
    }
    LoadLanguageFile();
    mail::ProcessMailAccounts().Load();
    // Each of these objects is handed to ones built after it, and locals are destroyed in reverse,
    // so the checker goes first and the host last. Keep this order.
    PrintingHost host;
    // NoUserBridge::ask hands this number back unchanged: 1 stands for yes and 2 for no.
    NoUserBridge bridge(answer == "yes" ? 1 : 2);
    mail::AutomaticMailTiming timing;
    timing.keepReports = true;
    mail::AutomaticMail actions(bridge, data, timing);
    mail::MailChecker checker(host, bridge, actions, data);
    std::map<int, mail::CheckResult> results = checker.CheckDueAccounts();
    // What the check queued is sent now, as the program's workers would.
    actions.Drain();
    // Only an account check that did not complete changes the exit code; a reply or forward that
    // was not sent does not.
    bool failed = false;
    JsonWriter json;
    json.BeginObject().Key("accounts").BeginArray();
    // In text mode errors go to stderr, which leaves stdout to the tab-separated rows. The JSON is
    // opened and closed in that mode too, but printed only when asked for.
    for (const auto& [n, r] : results) {
        failed = failed || !r.complete;
        if (ctx.json) {
            json.BeginObject()
                .Field("account", n)
                .Field("complete", r.complete)
                .Field("messages", r.messages)
                .Field("announced", r.fresh)
                .Field("deleted", r.deleted)
                .Field("error", r.error)
                .EndObject();
        } else if (!r.complete) {
            std::fprintf(stderr, "account %d: %s\n", n, r.error.c_str());
        }
    }
    json.EndArray().Key("announced").BeginArray();
    for (const PrintingHost::Item& item : host.announced) {
        if (ctx.json) {
            json.BeginObject()
                .Field("account", item.account)
                .Field("from", item.sender)
                .Field("subject", item.subject)
                .Field("uid", item.uid)
                .EndObject();
        } else {
            ctx.Print(item.account + "\t" + item.sender + "\t" + item.subject);
        }
    }
    json.EndArray().Key("replies").BeginArray();
    for (const mail::ReplyReport& r : actions.TakeReplyReports()) {
        json.BeginObject()
            .Field("account", r.account)
            .Field("to", r.to)
            .Field("subject", r.subject)
            .Field("sent", r.sent)
            .Field("reason", r.reason)
            .EndObject();
        if (!ctx.json) {
            // The last column is the word "sent" or, in its place, the reason.
            ctx.Print("reply\t" + r.to + "\t" + (r.sent ? "sent" : r.reason));
        }
    }
    json.EndArray().Key("forwards").BeginArray();
    for (const mail::ForwardReport& f : actions.TakeForwardReports()) {
        json.BeginObject()
            .Field("device", f.device)
            .Field("log", f.log)
            .Field("reason", f.reason)
            .Key("parts")
            .BeginArray();
        for (const mail::ForwardReport::Part& p : f.parts) {
            json.BeginObject().Field("subject", p.subject).Field("sent", p.sent).EndObject();
        }
        json.EndArray().EndObject();
        if (!ctx.json) {
            ctx.Print("forward\t" + f.log + "\t" + std::to_string(f.parts.size()) + " part(s)");
        }
    }
    json.EndArray().EndObject();
    if (ctx.json) {
        ctx.Print(json.Text());
    }
    return failed ? kExitFailed : kExitOk;
}

} // namespace mornbell::cli
