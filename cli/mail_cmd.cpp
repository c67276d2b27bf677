/*
 * Dispatches the `mail` subcommands and carries out four of them: listing the accounts, adding
 * one, listing the messages of a mailbox and fetching one message. RunMailCommand picks the
 * function from a table by args[0] and leaves that name in place, so the argument counts tested by
 * the handlers include it. Check and Fetch take the same path: timeout, account, session,
 * connection test, reading, then Quit. The account list is shared by the whole process, and the
 * code here loads it again in each command that needs it.
 */
#include "cli/mail_cmd.h"

#include "cli/cli_context.h"
#include "common/json_writer.h"
#include "common/number_text.h"
#include "common/settings_key.h"
#include "common/shown_text.h"
#include "mail/mail_account.h"
#include "mail/mail_settings.h"
#include "mail/mailbox_session.h"
#include "mail/mime_header.h"
#include "platform/instance_request.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>

namespace mornbell::cli {
namespace {

using mail::AccountForm;
using mail::MailAccount;
using mail::TlsMode;

// The names are those ParseSecurity accepts, so what `accounts` prints can be given to --security.
// The return after the switch covers a value outside the three.
const char* SecurityName(TlsMode mode) {
    switch (mode) {
    case TlsMode::None:
        return "none";
    case TlsMode::Upgrade:
        return "stls";
    case TlsMode::Implicit:
        return "tls";
    }
    return "tls";
}

// The match is exact, so "TLS" is refused. On false, mode keeps the value it had.
bool ParseSecurity(const std::string& text, TlsMode& mode) {
    if (text == "none") {
        mode = TlsMode::None;
    } else if (text == "stls") {
        mode = TlsMode::Upgrade;
    } else if (text == "tls") {
        mode = TlsMode::Implicit;
    } else {
        return false;
    }
    return true;
}

// ACCOUNT is the account's number, its short name or its address.
bool FindAccount(const std::string& which, int& number, MailAccount& account) {
    auto& list = mail::ProcessMailAccounts();
    list.Load();
    int n = 0;
    // Anything that parses as a number is taken as one and never tried as a name, so an account
    // whose short name is "2" is found by its number or address. In this branch number is set even
    // when Get fails.
    if (ParseInt(which, n)) {
        number = n;
        return list.Get(n, account);
    }
    std::vector<MailAccount> all = list.Snapshot();
    // The first match wins if two accounts share a short name or an address. The index is the
    // account's number, counted from 0.
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].m_strShortName == which || all[i].m_strEmail == which) {
            number = static_cast<int>(i);
            account = all[i];
            return true;
        }
    }
    return false;
}

// The number shown is the position in the snapshot, starting at 0, and is what `check` and `fetch`
// accept as ACCOUNT. With no accounts the text output is empty, while the JSON still has its empty
// array.
int Accounts(CliContext& ctx) {
    if (ctx.args.size() != 1) {
        return ctx.Usage("mail accounts takes no arguments");
    }
    std::vector<MailAccount> all;
    mail::ProcessMailAccounts().Load();
    all = mail::ProcessMailAccounts().Snapshot();
    if (ctx.json) {
        JsonWriter json;
        json.BeginObject().Key("accounts").BeginArray();
        for (size_t i = 0; i < all.size(); ++i) {
            const MailAccount& a = all[i];
            json.BeginObject()
                .Field("number", static_cast<int>(i))
                .Field("shortName", a.m_strShortName)
                .Field("email", a.m_strEmail)
                .Field("login", a.m_strLogin)
                .Field("pop3Server", a.m_strPop3Server)
                .Field("port", a.m_nPort)
                .Field("security", SecurityName(a.m_nSecurity))
                .Field("protocol", a.m_nProtocol == mail::MailProtocol::Imap ? "imap" : "pop3")
                .Field("folder", a.m_nProtocol == mail::MailProtocol::Imap ? a.m_strImapFolder
                                                                           : std::string())
                .Field("verifyCertificate", a.m_bVerifyCertificate)
                .Field("smtpServer", a.m_strSmtpServer)
                .Field("interval", a.m_nInterval)
                .Field("enabled", a.m_bEnabled)
                .Field("downloadBodies", a.m_bDownloadBodies)
                .EndObject();
        }
        json.EndArray().EndObject();
        ctx.Print(json.Text());
        return kExitOk;
    }
    std::string out;
    for (size_t i = 0; i < all.size(); ++i) {
        const MailAccount& a = all[i];
        out += std::to_string(i) + "\t" + a.m_strShortName + "\t" + a.m_strEmail + "\t" +
               a.m_strPop3Server + ":" + std::to_string(a.m_nPort) + "\t" +
               SecurityName(a.m_nSecurity) + (a.m_bEnabled ? "\tenabled" : "\tdisabled") + "\n";
    }
    std::fputs(out.c_str(), stdout);
    return kExitOk;
}

// Options of add-account: the fields of the account dialog. The password is
// read from standard input, never from the command line, where every user
// of the machine could read it.
int AddAccount(CliContext& ctx) {
    // The form starts with the defaults for a new account, and an option that is not given leaves
    // its default in place. Exceptions are the switches, the protocol and the port, which are set
    // in any case.
    AccountForm form = mail::NewAccountForm(mail::ProcessMailAccounts().Load());
    bool missing = false;
    std::string text;
    std::string port;
    std::string interval;
    std::string security;
    std::string protocol;
    ctx.TakeOption("--email", form.email, missing);
    ctx.TakeOption("--short-name", form.shortName, missing);
    ctx.TakeOption("--server", form.pop3Server, missing);
    ctx.TakeOption("--smtp", form.smtpServer, missing);
    bool hasPort = ctx.TakeOption("--port", port, missing);
    bool hasInterval = ctx.TakeOption("--interval", interval, missing);
    bool hasSecurity = ctx.TakeOption("--security", security, missing);
    bool hasProtocol = ctx.TakeOption("--protocol", protocol, missing);
    bool hasFolder = ctx.TakeOption("--folder", form.imapFolder, missing);
    // Giving --login at all selects a custom login, even with an empty value, so the empty case
    // has to be refused further down.
    form.useCustomLogin = ctx.TakeOption("--login", form.customLogin, missing);
    form.verifyCertificate = !ctx.TakeFlag("--no-verify");
    form.enabled = ctx.TakeFlag("--enable");
    form.downloadBodies = ctx.TakeFlag("--download-bodies");
    bool passwordFromStdin = ctx.TakeFlag("--password-stdin");
    if (missing) {
        return ctx.Usage("an option of mail add-account lacks its value");
    }
    // Options and flags have been taken out by now, so whatever follows the subcommand's name is
    // unknown. args[1] exists because args[0] is always that name.
    if (ctx.args.size() != 1) {
        return ctx.Usage("unknown argument to mail add-account: " + ctx.args[1]);
    }
    if (hasSecurity && !ParseSecurity(security, form.security)) {
        return ctx.Usage("--security takes none, stls or tls");
    }
    if (hasProtocol && protocol != "pop3" && protocol != "imap") {
        return ctx.Usage("--protocol takes pop3 or imap");
    }
    form.protocol = protocol == "imap" ? mail::MailProtocol::Imap : mail::MailProtocol::Pop3;
    if (hasFolder && form.protocol != mail::MailProtocol::Imap) {
        return ctx.Usage("--folder is for --protocol imap");
    }
    // The length 3 makes the view include the NUL; without it the view would end there and look
    // for CR and LF only. An IMAP command is a line, so a line break inside the name would end it
    // early.
    if (hasFolder && (form.imapFolder.empty() || form.imapFolder.find_first_of(std::string_view(
                                                     "\r\n\0", 3)) != std::string::npos)) {
        return ctx.Usage("--folder takes a folder name without line breaks");
    }
    // Security and protocol must be settled first, because the standard port depends on both.
    // --port then replaces it: with --port 1995 the form holds 1995 whatever the other two say.
    form.port = mail::StandardPort(form.security, form.protocol);
    if (hasPort && (!ParseInt(port, form.port) || form.port < 1 || form.port > 65535)) {
        return ctx.Usage("--port takes a number from 1 to 65535");
    }
    if (hasInterval && (!ParseInt(interval, form.interval) || form.interval < 1)) {
        return ctx.Usage("--interval takes a number of seconds above 0");
    }
    // All option checks come before the read from standard input, so a mistyped option is reported
    // without waiting for a password.
    if (!passwordFromStdin) {
        return ctx.Usage("mail add-account needs --password-stdin");
    }
    if (form.useCustomLogin && form.customLogin.empty()) {
        return ctx.Usage("--login needs a non-empty login");
    }
    std::string line;
    // Only the first line is read. An empty line or an input that has already ended leaves the
    // password empty, and ValidateAccountForm has to judge that.
    std::getline(std::cin, line);
    // Input with CRLF line ends leaves a CR behind after getline, which would become part of the
    // password. One is removed: "abc\r" becomes "abc".
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    form.password = line;
    switch (mail::ValidateAccountForm(form)) {
    case mail::AccountCheck::MissingRequired:
        return ctx.Usage("address, short name, password and POP3 server are required");
    case mail::AccountCheck::BadAddress:
        return ctx.Usage("the e-mail address must contain @");
    case mail::AccountCheck::Ok:
        break;
    }
    std::vector<MailAccount> existing = mail::ProcessMailAccounts().Snapshot();
    // A result of 0 or more is the index of the account that already reads this mailbox, the same
    // number `accounts` shows, so the message can name it. This runs before Add, so a refused form
    // adds nothing.
    int other = mail::AccountCheckingMailbox(existing, form, -1);
    if (other >= 0) {
        const MailAccount& a = existing[static_cast<size_t>(other)];
        return ctx.Fail("account not added: account " + std::to_string(other) + " (" +
                        a.m_strShortName + ", " + a.m_strEmail +
                        ") already checks this mailbox (the same POP3 server, port and login)");
    }
    std::string error;
    int n = mail::ProcessMailAccounts().Add(form, &error);
    if (n < 0) {
        return ctx.Fail("account not added: " + error + StoreNote(ctx));
    }
    // Sent only once Add has given a number, so that no change is announced when adding failed.
    TellChanged(platform::kChangedAccounts);
    if (ctx.json) {
        JsonWriter json;
        json.BeginObject().Field("number", n).EndObject();
        ctx.Print(json.Text());
    } else {
        ctx.Print(std::to_string(n));
    }
    return kExitOk;
}

// Gives milliseconds. --timeout may go down to 1 second, so 2 gives 2000, but the stored setting
// is raised to at least 8: 5 gives 8000 and 20 gives 20000. A settings key that cannot be opened
// counts as 0 and so gives 8000 as well. When bad is set the result must not be used; callers show
// their usage text instead. Call this before counting arguments, since it takes the option out.
int NetworkTimeoutMs(CliContext& ctx, bool& bad) {
    std::string seconds;
    bool missing = false;
    if (ctx.TakeOption("--timeout", seconds, missing)) {
        int s = 0;
        if (!ParseInt(seconds, s) || s < 1) {
            bad = true;
            return 0;
        }
        return s * 1000;
    }
    bad = missing;
    CSettingsKey root;
    long s =
        root.Open(Hive::CurrentUser, kSettingsRoot) ? root.Number(mail::kNetworkTimeoutValue) : 0;
    return static_cast<int>(std::max(s, 8L) * 1000);
}

// Reads the error and the last response from the session itself, so it has to be called right
// after the step that failed, before another command replaces them.
std::string Report(const std::string& what, const MailAccount& a, const mail::MailboxSession& s) {
    std::string text = what + " " + a.m_strEmail + ": " + s.LastErrorText() + " (code " +
                       std::to_string(s.LastError()) + ")";
    if (!s.LastResponse().empty()) {
        // The response is whatever bytes the server sent, in no declared character set, so it is
        // converted to UTF-8 and passed through ShownText before it joins the message.
        text +=
            "; last response from server: " + ShownText(mail::UndeclaredToUtf8(s.LastResponse()));
    }
    return text;
}

// The caller owns the session. A failed connection is not reported here: callers dereference the
// pointer at once and then ask Connected().
std::unique_ptr<mail::MailboxSession> OpenSession(const MailAccount& a, int timeoutMs) {
    mail::MailboxSessionOptions o;
    o.timeoutMs = timeoutMs;
    return mail::OpenMailboxSession(a, std::move(o));
}

// Holds copies of what the listing prints, so the rows can be written after the session has quit.
struct HeaderRow {
    int number = 0;
    uint32_t size = 0;
    std::string uidl, from, subject, date, messageId;
};

int Check(CliContext& ctx) {
    bool bad = false;
    int timeoutMs = NetworkTimeoutMs(ctx, bad);
    if (bad || ctx.args.size() != 2) {
        return ctx.Usage("usage: mail check ACCOUNT [--timeout SECONDS]");
    }
    int n = 0;
    MailAccount a;
    if (!FindAccount(ctx.args[1], n, a)) {
        return ctx.Fail("no such account: " + ctx.args[1]);
    }
    std::unique_ptr<mail::MailboxSession> opened = OpenSession(a, timeoutMs);
    mail::MailboxSession& session = *opened;
    if (!session.Connected()) {
        return ctx.Fail(Report("Error connecting to:", a, session));
    }
    int count = 0;
    uint64_t total = 0;
    // The steps build on each other: Stat gives the count that bounds TopRange, and List and Uidl
    // run before the callback asks for sizes and identifiers.
    if (!session.Stat(count, total) || !session.List()) {
        return ctx.Fail(Report("Error while reading data from:", a, session));
    }
    // A server without UIDL is no error; a UIDL listing that broke the
    // session is.
    if (session.Uidl() != 1 && !session.Connected()) {
        return ctx.Fail(Report("Error while reading data from:", a, session));
    }
    std::vector<HeaderRow> rows;
    // Rows are only collected here and printed after the whole range was read, so a connection
    // that breaks half way gives an error and no partial list.
    int ok = session.TopRange(1, count, [&](int number, const std::string& headers) {
        HeaderRow r;
        r.number = number;
        // The result is not tested; if Size leaves r.size alone, the row shows the 0 it started
        // with.
        session.Size(number, r.size);
        r.uidl = session.UidOf(number);
        r.from = mail::DecodedHeader(headers, "From");
        r.subject = mail::DecodedHeader(headers, "Subject");
        r.date = mail::DecodedHeader(headers, "Date");
        r.messageId = mail::DecodedHeader(headers, "Message-ID");
        rows.push_back(std::move(r));
        return true;
    });
    if (!ok) {
        return ctx.Fail(Report("Error while reading data from:", a, session));
    }
    session.Quit();
    if (ctx.json) {
        JsonWriter json;
        json.BeginObject().Field("count", count).Key("messages").BeginArray();
        for (const HeaderRow& r : rows) {
            json.BeginObject()
                .Field("number", r.number)
                .Field("size", static_cast<long long>(r.size))
                .Field("uidl", r.uidl)
                .Field("from", r.from)
                .Field("subject", r.subject)
                .Field("date", r.date)
                .Field("messageId", r.messageId)
                .EndObject();
        }
        json.EndArray().EndObject();
        ctx.Print(json.Text());
        return kExitOk;
    }
    std::string out = std::to_string(count) + " messages\n";
    for (const HeaderRow& r : rows) {
        out += std::to_string(r.number) + "\t" + std::to_string(r.size) + "\t" + r.from + "\t" +
               r.subject + "\t" + r.date + "\n";
    }
    // Written by length, because a decoded header may contain a NUL, at which fputs would stop.
    std::fwrite(out.data(), 1, out.size(), stdout);
    return kExitOk;
}

int Fetch(CliContext& ctx) {
    bool bad = false;
    int timeoutMs = NetworkTimeoutMs(ctx, bad);
    int number = 0;
    // N is the message number within the mailbox, from 1, as `check` prints it. It is parsed only
    // after the count has shown that args[2] exists.
    if (bad || ctx.args.size() != 3 || !ParseInt(ctx.args[2], number) || number < 1) {
        return ctx.Usage("usage: mail fetch ACCOUNT N [--timeout SECONDS]");
    }
    int n = 0;
    MailAccount a;
    if (!FindAccount(ctx.args[1], n, a)) {
        return ctx.Fail("no such account: " + ctx.args[1]);
    }
    std::unique_ptr<mail::MailboxSession> opened = OpenSession(a, timeoutMs);
    mail::MailboxSession& session = *opened;
    if (!session.Connected()) {
        return ctx.Fail(Report("Error connecting to:", a, session));
    }
    std::string message;
    // Three outcomes are told apart: 1 is success, kNoSuchMessage means the number does not exist,
    // and anything else is reported with the session's own error.
    int r = session.Retr(number, message);
    if (r == mail::kNoSuchMessage) {
        return ctx.Fail("no message " + std::to_string(number) + " on " + a.m_strEmail);
    }
    if (r != 1) {
        return ctx.Fail(Report("Error while reading data from:", a, session));
    }
    session.Quit();
    // The message as the server holds it, byte for byte.
    if (std::fwrite(message.data(), 1, message.size(), stdout) != message.size() ||
        std::fflush(stdout) != 0) {
        // Standard output is buffered, so a full disk may show up only at the flush; a short
        // message could otherwise be lost and still end in kExitOk.
        return ctx.Fail("cannot write the message to standard output");
    }
    return kExitOk;
}

} // namespace

int RunMailCommand(CliContext& ctx) {
    // One row per subcommand.
    static const std::map<std::string, int (*)(CliContext&)> kSubcommands = {
        {"accounts", Accounts},
        {"add-account", AddAccount},
        {"check", Check},
        {"check-all", RunMailCheckAll},
        {"fetch", Fetch},
        {"send", RunMailSendCommand},
        {"decode", RunMailDecode},
        {"folders", RunMailFolders},
        {"compose", RunMailComposeCommand},
    };
    if (ctx.args.empty()) {
        return ctx.Usage("mail needs a command: accounts, add-account, check, check-all, fetch, "
                         "send, compose, decode or folders");
    }
    // The lookup is exact, and the handler's return value becomes the exit code of the command.
    auto it = kSubcommands.find(ctx.args[0]);
    if (it == kSubcommands.end()) {
        return ctx.Usage("unknown mail command '" + ctx.args[0] + "'");
    }
    return it->second(ctx);
}

} // namespace mornbell::cli
