#include "mail/smtp_account.h"

#include "common/number_text.h"
#include "common/own_lines.h"
#include "common/secret.h"
#include "common/settings_key.h"

#include <cstdio>

namespace mornbell::mail {
namespace {

constexpr int kMaxAccounts = 50;

// The stored pair as the account's password; empty when it cannot be
// recovered with this user's key.
std::string ReadPassword(const std::string& stored, const std::string& key) {
    std::string secret;
    RecoverSecret(stored, key, secret);
    return secret;
}

std::string Value(CSettingsKey& key, const char* pattern, int n) {
    std::string text;
    key.ReadString(AccountValueName(pattern, n), text, kTextCapacity);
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

std::string AccountValueName(const char* pattern, int account) {
    char name[128];
    std::snprintf(name, sizeof name, pattern, account);
    return name;
}

bool ReadSmtpAccount(int n, SmtpAccount& account, std::string& error) {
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
    s.host = Value(key, kSmtpServerValue, n);
    if (s.host.empty()) {
        error = OwnText(kLineAccountWithoutSmtp, {std::to_string(n)});
        return false;
    }
    std::string login = FlagIsSet(Value(key, "_Setup_Email_Konto%d_bUseCustomLogin", n))
                            ? Value(key, "_Setup_Email_Konto%d_sCustomLogin", n)
                            : Value(key, "_Setup_Email_Konto%d_sLogin", n);
    account.email = Value(key, "_Setup_Email_Konto%d_sEmail", n);
    account.shortName = Value(key, "_Setup_Email_Konto%d_sShortName", n);
    if (account.email.empty() && !login.empty()) {
        account.email = login + "@" + Value(key, "_Setup_Email_Konto%d_sPOP3server", n);
    }
    long security = ParseLeadingNumber(Value(key, kSmtpSecurityValue, n));
    s.security = security == 1   ? TlsMode::Upgrade
                 : security == 2 ? TlsMode::Implicit
                                 : TlsMode::None;
    long port = ParseLeadingNumber(Value(key, kSmtpPortValue, n));
    s.port = port > 0 && port <= 65535 ? static_cast<int>(port) : DefaultSmtpPort(s.security);
    std::string smtpLogin = Value(key, kSmtpLoginValue, n);
    s.login = smtpLogin.empty() ? login : smtpLogin;
    s.password = ReadPassword(Value(key, "_Setup_Email_Konto%d_sPassword", n),
                              Value(key, "_Setup_Email_Konto%d_sPassword2", n));
    s.verifyCertificate = !FlagIsSet(Value(key, kSmtpNoVerifyValue, n));
    long seconds = ParseLeadingNumber(Value(key, kSmtpTimeoutValue, n));
    s.timeoutMs =
        (seconds > 0 && seconds <= 3600 ? static_cast<int>(seconds) : kSmtpDefaultTimeoutSeconds) *
        1000;
    return true;
}

SmtpServer FindSmtpServer(const std::string& host) {
    CSettingsKey key;
    if (!host.empty() && key.Open(Hive::CurrentUser, kEmailAccountsKey)) {
        for (int n = 0; n < kMaxAccounts; ++n) {
            if (Value(key, kSmtpServerValue, n) == host) {
                SmtpAccount account;
                std::string error;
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
        key.WriteString(AccountValueName(kSmtpPortValue, n), std::to_string(kNewAccountSmtpPort));
        key.WriteString(AccountValueName(kSmtpSecurityValue, n),
                        std::to_string(static_cast<int>(kNewAccountSmtpSecurity)));
    }
}

} // namespace mornbell::mail
