#pragma once

#include "mail/transport.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace mornbell {
class CSettingsKey;
}

namespace mornbell::mail {

inline constexpr int kMaxAccounts = 50;

// Kinds of an account's own new-mail sound.
enum SoundKind { kSoundBeep = 0, kSoundNone = 1, kSoundWave = 2 };

// One mail account as the program uses it while it runs. The busy flag is
// kept by MailAccountList, by account number.
// How an account reads its mailbox. The numbers are stored.
enum class MailProtocol { Pop3 = 0, Imap = 1 };

struct MailAccount {
    uint32_t m_crText = 0xFFFFFF;
    uint32_t m_crBackground = 0;
    std::string m_strEmail;
    std::string m_strShortName;
    std::string m_strLogin; // the custom login when m_bUseCustomLogin, else derived
    std::string m_strPassword;
    std::string m_strPop3Server;
    std::string m_strSmtpServer;
    int m_nInterval = 0;
    int m_nSecondsSinceCheck = 0;
    int m_nPort = 0;
    bool m_bEnabled = false;
    bool m_bDownloadBodies = false;
    bool m_bAutoResponder = false;
    bool m_bOwnSound = false;
    int m_nOwnSoundKind = kSoundNone;
    std::string m_strOwnSoundPath;
    bool m_bUseCustomLogin = false;
    std::string m_strCustomLogin;
    TlsMode m_nSecurity = TlsMode::Implicit;
    bool m_bVerifyCertificate = true;
    // Lower-case hex SHA-256 of the certificate trusted for this account, or
    // empty. The account dialog does not edit it: WriteAccount leaves it be.
    std::string m_strPinnedSha256;
    MailProtocol m_nProtocol = MailProtocol::Pop3;
    // The folder an IMAP account checks (m_strPop3Server names its server).
    std::string m_strImapFolder = "INBOX";
};

// The values that the account dialog edits (and `mornbellctl mail
// add-account` supplies).
struct AccountForm {
    std::string email;
    std::string shortName;
    std::string password;
    std::string pop3Server;
    int port = 995;
    std::string smtpServer;
    int interval = 120;
    bool enabled = false;
    bool downloadBodies = false;
    bool useDefaultSound = true;
    int soundKind = kSoundNone;
    std::string soundPath;
    bool useCustomLogin = false;
    std::string customLogin;
    uint32_t textColour = 0xFFFFFF;
    uint32_t backgroundColour = 0x0000FF;
    TlsMode security = TlsMode::Implicit;
    bool verifyCertificate = true;
    MailProtocol protocol = MailProtocol::Pop3;
    std::string imapFolder = "INBOX";
};

// "_Setup_Email_Konto<n>_<suffix>".
std::string AccountValueName(int n, const char* suffix);
uint32_t DefaultBackgroundColour(int n);
// The port a protocol under a security mode uses unless the user says
// otherwise.
int StandardPort(TlsMode mode, MailProtocol protocol = MailProtocol::Pop3);

// What the add page proposes for account number n.
AccountForm NewAccountForm(int n);
// The change page's starting values.
AccountForm FormOfAccount(const MailAccount& account);

enum class AccountCheck { Ok, MissingRequired, BadAddress };
// Address, short name, password and POP3 server must be filled in; the
// address must hold "@".
AccountCheck ValidateAccountForm(const AccountForm& form);

// The mailbox the form names, as MailboxIdentity gives it for an account:
// POP3 server, port and the login the account would use.
std::string MailboxOfForm(const AccountForm& form);
// The number of an account other than `self` that already checks that
// mailbox, or -1. Two accounts on one mailbox would share its message list.
int AccountCheckingMailbox(const std::vector<MailAccount>& accounts, const AccountForm& form,
                           int self);

// Reads account n; false when the list ends here (interval 0, no server or
// no login). A password stored in an older form is rewritten in the
// protected form.
bool LoadAccount(CSettingsKey& key, int n, MailAccount& account);

// Writes account n in the fixed order. Nothing is written when the password
// cannot be protected.
bool WriteAccount(int n, const AccountForm& form, std::string* error = nullptr);

// Told after an add, change or delete of an account, on the thread that made
// it; an observer posts on to its own thread.
class AccountsObserver {
public:
    virtual ~AccountsObserver() = default;
    virtual void AccountsChanged() = 0;
};

// The process-wide ordered list of accounts; position = account number.
class MailAccountList {
public:
    // Empties the list and reads accounts 0, 1, ... up to the first gap.
    int Load();
    // Load() after the stored accounts changed, telling the observers.
    void Reload();
    // The new account's number, or -1 (nothing written).
    int Add(const AccountForm& form, std::string* error = nullptr);
    bool Change(int n, const AccountForm& form, std::string* error = nullptr);
    // Removes account n's values and moves the later accounts down by one.
    bool Delete(int n);
    // Trusts the certificate with that SHA-256 (hex) for account n from now
    // on, in place of the system's trust store; false when the value is no
    // fingerprint or cannot be written.
    bool PinCertificate(int n, const std::string& sha256Hex);

    int Count() const;
    bool Get(int n, MailAccount& account) const;
    std::vector<MailAccount> Snapshot() const;
    // Runs `fn` with the list under its lock (for readers that walk it).
    void With(const std::function<void(std::vector<MailAccount>&)>& fn);

    // The busy flag: set by whichever thread talks to the mailbox. TryAcquire
    // sets it only when it was clear, so two threads never both win.
    bool TryAcquire(int n);
    void Release(int n);
    bool IsBusy(int n) const;
    void ClearBusyFlags();
    // The same flag kept by mailbox identity (server, port, login), so that
    // a renumbering reload never lets two sessions share one mailbox.
    bool TryAcquireMailbox(const std::string& mailbox);
    void ReleaseMailbox(const std::string& mailbox);
    bool IsMailboxBusy(const std::string& mailbox) const;

    void Subscribe(AccountsObserver* observer);
    void Unsubscribe(AccountsObserver* observer);

private:
    void Signal();
    std::mutex observersMutex_; // guards observers_
    std::vector<AccountsObserver*> observers_;
    mutable std::mutex mutex_;
    std::vector<MailAccount> accounts_;
    std::array<std::atomic<int>, kMaxAccounts> busy_{};
    mutable std::mutex mailboxMutex_;
    std::vector<std::string> busyMailboxes_;
};

MailAccountList& ProcessMailAccounts();

// Holds a mailbox's busy flag in the process-wide list for one scope; Held()
// says whether this scope won it.
class MailboxClaim {
public:
    explicit MailboxClaim(const std::string& mailbox)
        : mailbox_(mailbox), held_(ProcessMailAccounts().TryAcquireMailbox(mailbox)) {}
    ~MailboxClaim() {
        if (held_) {
            ProcessMailAccounts().ReleaseMailbox(mailbox_);
        }
    }
    MailboxClaim(const MailboxClaim&) = delete;
    MailboxClaim& operator=(const MailboxClaim&) = delete;
    bool Held() const { return held_; }

private:
    std::string mailbox_;
    bool held_;
};

} // namespace mornbell::mail
