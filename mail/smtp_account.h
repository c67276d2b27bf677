#pragma once

#include "mail/transport.h"

#include <functional>
#include <string>

namespace mornbell::mail {

inline constexpr int kSmtpDefaultTimeoutSeconds = 30;
// What the add-account page stores for a new account. An account stored
// before these values existed keeps port 25 without encryption.
inline constexpr int kNewAccountSmtpPort = 587;
inline constexpr TlsMode kNewAccountSmtpSecurity = TlsMode::Upgrade;

// Everything a send needs to know about its server.
struct SmtpServer {
    std::string host;
    int port = 25;
    TlsMode security = TlsMode::None;
    std::string login;    // empty: no AUTH
    std::string password; // in clear, in memory only
    bool verifyCertificate = true;
    int timeoutMs = kSmtpDefaultTimeoutSeconds * 1000;

    // A bare server name, as the older settings give it: port 25, no
    // encryption, no AUTH.
    static SmtpServer Plain(const std::string& host);
};

// The default port of a security setting: 25, 587 or 465.
int DefaultSmtpPort(TlsMode security);

// The sending side of account `n`: its address and its server.
struct SmtpAccount {
    int number = -1;
    std::string email;
    std::string shortName;
    SmtpServer server;
};

// Reads account `n` from EmailAccounts. False when the account has no SMTP
// server (error says why).
bool ReadSmtpAccount(int n, SmtpAccount& account, std::string& error);

// The server settings for a bare server name (the forwarding settings give
// only a name): those of the first account with that SMTP server, else
// SmtpServer::Plain.
SmtpServer FindSmtpServer(const std::string& host);

// Stores the SMTP defaults of a new account (port 587, STARTTLS).
void StoreNewAccountSmtpDefaults(int n);

} // namespace mornbell::mail
