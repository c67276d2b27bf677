#include "cli/cli_context.h"
#include "common/json_writer.h"
#include "mail/mail_check.h"
#include "mail/message_lists.h"

#include <cstdio>

namespace mornbell::cli {

bool FilterDataFolder(CliContext& ctx, std::string& folder, int& exitCode);

namespace {

// Collects what each check announced; everything else is silent.
class PrintingHost : public mail::MailCheckHost {
public:
    void Announced(const mail::MailAccount& account,
                   const std::vector<mail::MessageRecord>& fresh) override {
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
// asking, no reader started.
class NoUserBridge : public UiBridge {
public:
    void post(std::function<void()> fn) override { fn(); }
    int ask(const UiPrompt& prompt) override { return prompt.cancelAnswer; }
};

// A one-shot check hands nothing on: the auto-responder and forwarding are
// not built yet.
class NoMailActionsYet final : public mail::MailActions {
public:
    void QueueForwarding(const mail::MessageRecord&) override {}
    void FilterReply(const mail::MessageRecord&, int) override {}
    void AutoRespond(const mail::MessageRecord&, int) override {}
};

} // namespace

int RunMailCheckAll(CliContext& ctx) {
    std::string data;
    int code = 0;
    if (!FilterDataFolder(ctx, data, code)) {
        return code;
    }
    if (ctx.args.size() != 1) {
        return ctx.Usage("usage: mail check-all [--data DIR]");
    }
    mail::ProcessMailAccounts().Load();
    PrintingHost host;
    NoUserBridge bridge;
    NoMailActionsYet actions;
    mail::MailChecker checker(host, bridge, actions, data);
    std::map<int, mail::CheckResult> results = checker.CheckDueAccounts();
    bool failed = false;
    JsonWriter json;
    json.BeginObject().Key("accounts").BeginArray();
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
    json.EndArray().EndObject();
    if (ctx.json) {
        ctx.Print(json.Text());
    }
    return failed ? kExitFailed : kExitOk;
}

} // namespace mornbell::cli
