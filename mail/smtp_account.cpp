/*
 * Turns the numbered string values of the EmailAccounts key into the server settings of a send,
 * and writes the defaults of a new account there. ReadSmtpAccount does the reading, replacing a
 * port or timeout outside its range with a default. FindSmtpServer goes through the accounts by
 * host name and relies on it for the full settings.
 */
#include "mail/smtp_account.h"

#include "common/number_text.h"
#include "common/own_lines.h"
#include "common/secret.h"
#include "common/settings_key.h"
#include "mail/mail_account.h"
#include "mail/mail_settings.h"

namespace mornbell::mail {
namespace {

// The stored pair as the account's password; empty when it cannot be
// recovered with this user's key.
std::string ReadPassword(const std::string& stored, const std::string& key) {
    std::string secret;
    RecoverSecret(stored, key, secret);
    return secret;
}

std::string Value(CSettingsKey& key, const char* suffix, int n) {
    std::string text;
    key.ReadString(AccountValueName(n, suffix), text, kTextCapacity);
    return text;
}

} // namespace

SmtpServer SmtpServer::Plain(const std::string& host) {
    SmtpServer s;
    s.host = host;
    return s;
}

int DefaultSmtpPort(TlsMode security) {
    switch (security) {
    case TlsMode::Upgrade:
        return 587;
    case TlsMode::Implicit:
        return 465;
    default:
        return 25;
    }
}

bool ReadSmtpAccount(int n, SmtpAccount& account, std::string& error) {
    // Reset before the checks, so a failed call leaves defaults and the number, not an earlier
    // account's data.
    account = SmtpAccount();
    account.number = n;
    if (n < 0 || n >= kMaxAccounts) {
        error = OwnText(kLineNoSuchAccount, {std::to_string(n)});
        return false;
    }
    CSettingsKey key;
    if (!key.Open(Hive::CurrentUser, kEmailAccountsKey)) {
        error = OwnText(kLineNoAccounts);
        return false;
    }
    SmtpServer& s = account.server;
    s.host = Value(key, kAccountSmtpServer, n);
    if (s.host.empty()) {
        error = OwnText(kLineAccountWithoutSmtp, {std::to_string(n)});
        return false;
    }
    std::string login = FlagIsSet(Value(key, kAccountUseCustomLogin, n))
                            ? Value(key, kAccountCustomLogin, n)
                            : Value(key, kAccountLogin, n);
    account.email = Value(key, kAccountEmail, n);
    account.shortName = Value(key, kAccountShortName, n);
    // Without a stored address the mailbox login and the POP3 server's name make one; a separate
    // SMTP login plays no part.
    if (account.email.empty() && !login.empty()) {
        account.email = login + "@" + Value(key, kAccountPop3Server, n);
    }
    long security = ParseLeadingNumber(Value(key, kAccountSmtpSecurity, n));
    s.security = security == 1   ? TlsMode::Upgrade
                 : security == 2 ? TlsMode::Implicit
                                 : TlsMode::None;
    long port = ParseLeadingNumber(Value(key, kAccountSmtpPort, n));
    // The security has to be known by now, since it picks the default: a port of 70000 with
    // security 2 becomes 465.
    s.port = port > 0 && port <= 65535 ? static_cast<int>(port) : DefaultSmtpPort(s.security);
    std::string smtpLogin = Value(key, kAccountSmtpLogin, n);
    s.login = smtpLogin.empty() ? login : smtpLogin;
    s.password = ReadPassword(Value(key, kAccountPassword, n), Value(key, kAccountPassword2, n));
    s.verifyCertificate = !FlagIsSet(Value(key, kAccountSmtpNoVerify, n));
    long seconds = ParseLeadingNumber(Value(key, kAccountSmtpTimeout, n));
    // Out of range falls back to 30 s: 0 or 4000 gives 30000 ms, while the longest, 3600, gives
    // 3600000 and fits an int.
    s.timeoutMs =
        (seconds > 0 && seconds <= 3600 ? static_cast<int>(seconds) : kSmtpDefaultTimeoutSeconds) *
        1000;
    return true;
}

SmtpServer FindSmtpServer(const std::string& host) {
    CSettingsKey key;
    if (!host.empty() && key.Open(Hive::CurrentUser, kEmailAccountsKey)) {
        for (int n = 0; n < kMaxAccounts; ++n) {
            // Compared byte for byte, so a host differing only in case is not found.
            if (Value(key, kAccountSmtpServer, n) == host) {
                SmtpAccount account;
                std::string error;
                // Should this read fail, the search goes on with the next account.
                if (ReadSmtpAccount(n, account, error)) {
                    return account.server;
                }
            }
        }
    }
    return SmtpServer::Plain(host);
}

void StoreNewAccountSmtpDefaults(int n) {
    CSettingsKey key;
    if (key.OpenOrCreate(Hive::CurrentUser, kEmailAccountsKey)) {
        key.WriteString(AccountValueName(n, kAccountSmtpPort), std::to_string(kNewAccountSmtpPort));
        // ReadSmtpAccount reads this number back, so the enum's values must agree with its 1 for
        // Upgrade and 2 for Implicit.
        key.WriteString(AccountValueName(n, kAccountSmtpSecurity),
                        std::to_string(static_cast<int>(kNewAccountSmtpSecurity)));
    }
}

} // namespace mornbell::mail
