/*
 * Lets the command line try out or run the mail side of the program: it tells whether a message in
 * a file would get an automatic reply, lists and edits the mobile devices, shows the texts a
 * filter would forward, and forwards one moment of a reminder. The two Run functions choose a
 * handler by the first argument and leave that word in ctx.args, so the handlers count it in their
 * size checks. The commands that take a message fill a MessageRecord through ReadMessage and hand
 * it to the mail functions. Results are printed as JSON or as plain text, depending on ctx.json.
 */
#include "cli/cli_context.h"
#include "common/atomic_file.h"
#include "common/json_writer.h"
#include "common/path_case.h"
#include "common/settings_key.h"
#include "mail/auto_reply.h"
#include "mail/automatic_mail.h"
#include "mail/key_log.h"
#include "mail/mail_account.h"
#include "mail/mail_settings.h"
#include "mail/mime_header.h"
#include "mail/mobile_devices.h"
#include "mail/reminder_forwarding.h"
#include "mail/spam_filter.h"
#include "platform/instance_request.h"
#include "reminders/reminder_actions.h"

#include <algorithm>
#include <map>

namespace mornbell::cli {

// Declared outside the unnamed namespace on purpose: inside it, this would name a separate
// function local to this source and the call would not link. When it returns false, exitCode holds
// the value the command must return.
bool FilterDataFolder(CliContext& ctx, std::string& folder, int& exitCode);

namespace {

// Fills the record from the file. Subject and sender are kept twice, as they stand in the headers
// and decoded. If the file cannot be read, code receives the exit code, r stays untouched and the
// caller must return at once.
bool ReadMessage(CliContext& ctx, const std::string& path, mail::MessageRecord& r, int& code) {
    std::string raw;
    if (!ReadWholeFile(path, raw)) {
        code = ctx.Fail("cannot read " + path);
        return false;
    }
    mail::MessageParts parts = mail::SplitMessage(raw);
    r.m_strHeaders = std::string(parts.headers);
    r.m_strBody = std::string(parts.body);
    r.m_strSubjectRaw = mail::GetSubject(r.m_strHeaders);
    r.m_strSubject = mail::DecodedHeader(r.m_strHeaders, "Subject");
    r.m_strSenderRaw = mail::GetFrom(r.m_strHeaders);
    r.m_strSender = mail::DecodedHeader(r.m_strHeaders, "From");
    r.m_strDate = mail::GetDate(r.m_strHeaders);
    return true;
}

// Whether the log holds the key, without adding it.
bool InLog(const std::string& path, const std::string& key) {
    // A log that cannot be read counts as not holding the key. The search is a plain substring
    // match over the whole text, not line by line.
    std::string text;
    return ReadWholeFile(path, text) && text.find(key) != std::string::npos;
}

// responder test FILE: what the auto-responder would do with the message.
int ResponderTest(CliContext& ctx) {
    std::string data;
    int code = 0;
    // Runs before the argument count is checked, so that --data is already taken out and just
    // "test" and FILE remain, which makes two.
    if (!FilterDataFolder(ctx, data, code)) {
        return code;
    }
    if (ctx.args.size() != 2) {
        return ctx.Usage("usage: responder test FILE [--data DIR]");
    }
    LoadLanguageFile();
    mail::MessageRecord r;
    if (!ReadMessage(ctx, ctx.args[1], r, code)) {
        return code;
    }
    mail::ProcessMailAccounts().Load();
    mail::ResponderRules rules;
    rules.ownAddresses = mail::OwnAddresses();
    bool enabled = false;
    CSettingsKey key;
    // If the key cannot be opened, the responder counts as off and the ignore list stays empty.
    if (key.Open(Hive::CurrentUser, kEmailAccountsKey)) {
        enabled = key.Number(mail::kResponderEnabledValue) != 0;
        key.ReadString(mail::kResponderIgnoreListValue, rules.ignoreList, 1u << 20);
    }
    std::string reason = mail::ReplyRefusal(r, mail::ReplyKind::Auto, rules);
    std::string log = JoinPath(mail::HtmlFilesFolder(data), mail::kAutoResponderLogName);
    // The first reason found wins, in the order refusal by the rules, answered before, responder
    // off. A message that is already in the log while the responder is off is thus reported as
    // "answered before".
    if (reason.empty() && InLog(log, mail::MessageIdLogKey(r.m_strHeaders))) {
        reason = "answered before";
    }
    if (reason.empty() && !enabled) {
        reason = "auto-responder off";
    }
    // Built even when there is a reason not to answer, so the JSON shows the recipient and subject
    // in both cases. The text output shows the recipient or the reason, not both.
    mail::AutoReply reply = mail::BuildAutoReply(r, mail::ReplyKind::Auto, "");
    JsonWriter json;
    json.BeginObject()
        .Field("answer", reason.empty())
        .Field("reason", reason)
        .Field("to", reply.to)
        .Field("subject", reply.subject)
        .EndObject();
    ctx.Print(ctx.json ? json.Text()
                       : (reason.empty() ? "answer\t" + reply.to : "no answer\t" + reason));
    // A "no answer" is a valid result of the test, so it does not change the exit code; scripts
    // must look at the output.
    return kExitOk;
}

// Loads the list again instead of taking it from the caller, so after an add or remove it shows
// what was really stored. In text mode each device is printed inside the loop and the collected
// JSON is dropped.
int PrintDevices(CliContext& ctx) {
    JsonWriter json;
    json.BeginObject().Key("devices").BeginArray();
    for (const mail::MobileDevice& d : mail::LoadMobileDevices()) {
        json.BeginObject()
            .Field("name", d.name)
            .Field("email", d.email)
            .Field("maxChars", d.maxChars)
            .EndObject();
        if (!ctx.json) {
            ctx.Print(mail::DeviceListText(d) + "\t" + std::to_string(d.maxChars));
        }
    }
    json.EndArray().EndObject();
    if (ctx.json) {
        ctx.Print(json.Text());
    }
    return kExitOk;
}

// mobile devices [add --name N --email E [--max N] | remove NAME]
int Devices(CliContext& ctx) {
    std::vector<mail::MobileDevice> devices = mail::LoadMobileDevices();
    if (ctx.args.size() >= 2 && ctx.args[1] == "add") {
        mail::MobileDevice d;
        std::string max = "0";
        bool m1 = false, m2 = false, m3 = false;
        bool hasName = ctx.TakeOption("--name", d.name, m1);
        bool hasEmail = ctx.TakeOption("--email", d.email, m2);
        ctx.TakeOption("--max", max, m3);
        // With the options taken out, only "devices" and "add" may remain. Without --max the text
        // "0" is parsed, so maxChars becomes 0.
        if (!hasName || !hasEmail || m1 || m2 || m3 || ctx.args.size() != 2 ||
            !ParseInt(max, d.maxChars)) {
            return ctx.Usage("usage: mobile devices add --name N --email E [--max N]");
        }
        devices.push_back(d);
    } else if (ctx.args.size() == 3 && ctx.args[1] == "remove") {
        // Takes out the first device with exactly this name. Adding does not look for an equal
        // name, so if two devices share one, a second remove is needed for the other.
        auto it = std::find_if(devices.begin(), devices.end(),
                               [&](const mail::MobileDevice& d) { return d.name == ctx.args[2]; });
        if (it == devices.end()) {
            return ctx.Fail("no device named " + ctx.args[2]);
        }
        devices.erase(it);
    } else if (ctx.args.size() != 1) {
        return ctx.Usage("usage: mobile devices [add --name N --email E [--max N] | remove NAME]");
    }
    // More than one argument can only mean a finished add or remove here, as other forms have
    // returned already. The plain listing skips the save and the change notice.
    if (ctx.args.size() > 1) {
        std::string error;
        if (!mail::SaveMobileDevices(devices, error)) {
            return ctx.Fail(error + StoreNote(ctx));
        }
        TellChanged(platform::kChangedSettings);
    }
    return PrintDevices(ctx);
}

// mobile shape FILE --filter F: the texts a Forward filter would send.
int Shape(CliContext& ctx) {
    std::string filterPath;
    bool missing = false;
    if (!ctx.TakeOption("--filter", filterPath, missing) || missing || ctx.args.size() != 2) {
        return ctx.Usage("usage: mobile shape FILE --filter FILTER_FILE");
    }
    LoadLanguageFile();
    int code = 0;
    mail::MessageRecord job;
    if (!ReadMessage(ctx, ctx.args[1], job, code)) {
        return code;
    }
    mail::CSpamFilter filter;
    if (!mail::LoadFilter(filterPath, filter)) {
        return ctx.Fail("cannot read the filter " + filterPath);
    }
    // The planner reads the forwarding choices from the record, not from the filter, so the
    // options must be copied before PlanForwarding is called.
    filter.CopyOptionsTo(job.m_options);
    mail::ForwardPlan plan =
        mail::PlanForwarding(job, mail::ReadForwardSettings(), mail::LoadMobileDevices());
    JsonWriter json;
    json.BeginObject().Field("to", plan.to).Field("log", plan.log).Key("parts").BeginArray();
    for (const mail::ForwardPart& p : plan.parts) {
        json.BeginObject().Field("subject", p.subject).Field("text", p.text).EndObject();
        if (!ctx.json) {
            ctx.Print(p.subject + "\n" + p.text + "\n");
        }
    }
    json.EndArray().EndObject();
    if (ctx.json) {
        ctx.Print(json.Text());
    }
    return kExitOk;
}

// mobile forward-reminder FILE 1|2 [--answer yes|no] [--pause-ms N]
int ForwardReminder(CliContext& ctx) {
    std::string answer = "yes";
    std::string pause;
    bool m1 = false, m2 = false;
    ctx.TakeOption("--answer", answer, m1);
    bool hasPause = ctx.TakeOption("--pause-ms", pause, m2);
    int pauseMs = 0;
    // The count is tested before args[2] is read, and the pause is parsed before its sign is
    // checked. Without --pause-ms, pauseMs stays 0 and passes.
    if (ctx.args.size() != 3 || m1 || m2 || (answer != "yes" && answer != "no") ||
        (ctx.args[2] != "1" && ctx.args[2] != "2") || (hasPause && !ParseInt(pause, pauseMs)) ||
        pauseMs < 0) {
        return ctx.Usage(
            "usage: mobile forward-reminder FILE 1|2 [--answer yes|no] [--pause-ms N]");
    }
    LoadLanguageFile();
    mail::ProcessMailAccounts().Load();
    // The question is answered in advance: 1 for yes, 2 for no.
    ImmediateUiBridge ui(answer == "yes" ? 1 : 2);
    mail::ReminderForwardTiming timing;
    // One value replaces both the wait for the file and the pause between tries, whatever the try
    // number: with --pause-ms 50 each is 50. Without the option the timing keeps its defaults.
    if (hasPause) {
        timing.fileWaitMs = pauseMs;
        timing.retryPauseMs = [pauseMs](int) { return pauseMs; };
    }
    // The same gate as the reminder page's: the event asks for forwarding and
    // the moment was not forwarded yet.
    const int moment = ctx.args[2] == "1" ? 1 : 2;
    mail::ReminderForwardResult r;
    // Stays in place when the callback below is not called, so a reminder stopped by the gate is
    // still reported with a reason.
    r.reason = "not to be forwarded, or forwarded before";
    // The callback writes to the local r, which is read right after this call, so it has to run
    // before ForwardDueReminder returns. It also removes the moment from the in-progress set once
    // the forwarding has ended.
    reminders::ForwardDueReminder(ctx.args[1], moment, [&](int kind, const std::string& path) {
        r = mail::ForwardReminderMoment(ui, path, kind, timing);
        reminders::g_forwardingInProgress().Remove(kind, path);
        return true;
    });
    JsonWriter json;
    json.BeginObject()
        .Field("sent", r.sent)
        .Field("attempts", r.attempts)
        .Field("marked", r.marked)
        .Field("reason", r.reason)
        .EndObject();
    ctx.Print(ctx.json ? json.Text()
                       : std::string(r.sent ? "sent" : "not sent") + (r.marked ? ", marked" : ""));
    // A moment that was marked but not sent prints "not sent, marked" and still counts as success.
    return r.sent || r.marked ? kExitOk : kExitFailed;
}

} // namespace

int RunResponderCommand(CliContext& ctx) {
    if (ctx.args.empty() || ctx.args[0] != "test") {
        return ctx.Usage("responder needs a command: test");
    }
    return ResponderTest(ctx);
}

int RunMobileCommand(CliContext& ctx) {
    static const std::map<std::string, int (*)(CliContext&)> kSubcommands = {
        {"devices", Devices}, {"shape", Shape}, {"forward-reminder", ForwardReminder}};
    // An empty argument list is treated like an unknown name, which keeps args[0] from being read
    // when it does not exist.
    auto it = ctx.args.empty() ? kSubcommands.end() : kSubcommands.find(ctx.args[0]);
    if (it == kSubcommands.end()) {
        return ctx.Usage("mobile needs a command: devices, shape or forward-reminder");
    }
    return it->second(ctx);
}

} // namespace mornbell::cli
