/*
 * Keeps the mail accounts in the current user's settings and a copy of them in memory. Account n
 * is a set of values whose names carry n, and the numbers must run without gaps, because loading
 * stops at the first number that gives no usable account. Adding, changing, deleting and pinning
 * write to the settings first and then reload the whole list, after which the observers are told.
 * Readers get copies made under the list's lock, while the busy flags by number and by mailbox are
 * kept beside the list and survive a reload.
 */
#include "mail/mail_account.h"
#include "mail/mail_settings.h"
#include "mail/message_lists.h"
#include "mail/smtp_account.h"

#include <algorithm>

#include "common/number_text.h"
#include "common/own_lines.h"
#include "common/secret.h"
#include "common/settings_key.h"

namespace mornbell::mail {
namespace {

// Big enough for the protected form of the longest password.
constexpr size_t kAccountValueCapacity = 8192;

// The values of one account that delete and renumbering move: the eighteen
// basic ones, the two security values, the sending side's values, the
// trusted certificate and the protocol with its folder, which all belong to the same account.
const char* const kAccountSuffixes[] = {
    kAccountDefaultSound,   kAccountSoundKind,         kAccountSoundPath,
    kAccountEnable,         kAccountInterval,          kAccountPort,
    kAccountLogin,          kAccountCustomLogin,       kAccountUseCustomLogin,
    kAccountPassword,       kAccountPassword2,         kAccountPop3Server,
    kAccountSmtpServer,     kAccountShortName,         kAccountEmail,
    kAccountDownloadBodies, kAccountBackgroundColour,  kAccountTextColour,
    kAccountSecurity,       kAccountNoVerify,          kAccountSmtpPort,
    kAccountSmtpSecurity,   kAccountSmtpLogin,         kAccountSmtpNoVerify,
    kAccountSmtpTimeout,    kAccountPinnedCertificate, kAccountAutoResponder,
    kAccountProtocol,       kAccountImapFolder,
};

bool Read(CSettingsKey& key, int n, const char* suffix, std::string& text) {
    return key.ReadString(AccountValueName(n, suffix), text, kAccountValueCapacity) != 0;
}

// The fallback stands in only when the read fails. A text that was read but is empty comes back
// empty, so a caller that needs something there tests again, as LoadAccount does for the IMAP
// folder.
std::string TextOr(CSettingsKey& key, int n, const char* suffix, const char* fallback = "") {
    std::string text;
    return Read(key, n, suffix, text) ? text : std::string(fallback);
}

long NumberOr(CSettingsKey& key, int n, const char* suffix, long fallback) {
    std::string text;
    return Read(key, n, suffix, text) ? ParseLeadingNumber(text) : fallback;
}

// Writes the new name before deleting the old one, so a failed write leaves the value where it
// was. A missing source counts as success and leaves the target alone, so the caller must have
// cleared the target first, or another account's value would stay there.
bool Renumber(CSettingsKey& key, const std::string& from, const std::string& to) {
    std::string text;
    if (!key.ReadString(from, text, kAccountValueCapacity)) {
        return true; // nothing to move
    }
    return key.WriteString(to, text) && key.DeleteValue(from);
}

} // namespace

std::string AccountValueName(int n, const char* suffix) {
    return std::string(kAccountValuePrefix) + std::to_string(n) + "_" + suffix;
}

// Accounts 0 to 7 each have their own colour; 8 and up, and negative numbers, get 0x000000.
uint32_t DefaultBackgroundColour(int n) {
    static const uint32_t table[] = {0x0000FF, 0x008000, 0xFF0000, 0x8080FF,
                                     0x808000, 0x0080FF, 0x404080, 0x800080};
    return n >= 0 && n < 8 ? table[n] : 0x000000;
}

// Only Implicit has a port of its own. Upgrade switches to TLS on the ordinary port, so it shares
// 143 or 110 with None.
int StandardPort(TlsMode mode, MailProtocol protocol) {
    if (protocol == MailProtocol::Imap) {
        return mode == TlsMode::Implicit ? 993 : 143;
    }
    return mode == TlsMode::Implicit ? 995 : 110;
}

AccountForm NewAccountForm(int n) {
    AccountForm form;
    form.port = StandardPort(TlsMode::Implicit);
    form.interval = 120;
    form.backgroundColour = DefaultBackgroundColour(n);
    return form;
}

// m_bAutoResponder and m_strPinnedSha256 have no place in the form, and WriteAccount does not
// write them, so saving a changed form keeps what is stored. The sound flag is turned round: the
// account says "own sound", the form "default sound".
AccountForm FormOfAccount(const MailAccount& a) {
    AccountForm f;
    f.email = a.m_strEmail;
    f.shortName = a.m_strShortName;
    f.password = a.m_strPassword;
    f.pop3Server = a.m_strPop3Server;
    f.port = a.m_nPort;
    f.smtpServer = a.m_strSmtpServer;
    f.interval = a.m_nInterval;
    f.enabled = a.m_bEnabled;
    f.downloadBodies = a.m_bDownloadBodies;
    f.useDefaultSound = !a.m_bOwnSound;
    f.soundKind = a.m_nOwnSoundKind;
    f.soundPath = a.m_strOwnSoundPath;
    f.useCustomLogin = a.m_bUseCustomLogin;
    f.customLogin = a.m_strCustomLogin;
    f.textColour = a.m_crText;
    f.backgroundColour = a.m_crBackground;
    f.security = a.m_nSecurity;
    f.verifyCertificate = a.m_bVerifyCertificate;
    f.protocol = a.m_nProtocol;
    f.imapFolder = a.m_strImapFolder;
    return f;
}

AccountCheck ValidateAccountForm(const AccountForm& form) {
    if (form.email.empty() || form.shortName.empty() || form.password.empty() ||
        form.pop3Server.empty()) {
        return AccountCheck::MissingRequired;
    }
    if (form.email.find('@') == std::string::npos) {
        return AccountCheck::BadAddress;
    }
    return AccountCheck::Ok;
}

// Fills a throwaway account and lets MailboxIdentity make the text, so forms and accounts are
// compared by the same rule. If MailboxIdentity comes to depend on a further field, it must be set
// here too, or equal mailboxes stop matching.
std::string MailboxOfForm(const AccountForm& form) {
    MailAccount a;
    a.m_strPop3Server = form.pop3Server;
    a.m_nPort = form.port;
    // Without an "@", find returns npos and substr keeps the whole address as the login.
    a.m_strLogin =
        form.useCustomLogin ? form.customLogin : form.email.substr(0, form.email.find('@'));
    a.m_nProtocol = form.protocol;
    a.m_strImapFolder = form.imapFolder;
    return MailboxIdentity(a);
}

// With -1 as `self`, for an account not yet in the list, no index is left out. The lowest matching
// number is returned.
int AccountCheckingMailbox(const std::vector<MailAccount>& accounts, const AccountForm& form,
                           int self) {
    std::string mailbox = MailboxOfForm(form);
    for (size_t i = 0; i < accounts.size(); ++i) {
        if (static_cast<int>(i) != self && MailboxIdentity(accounts[i]) == mailbox) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// On false, `a` is left partly filled: address and password are set only after the test for the
// end of the list. A password that cannot be recovered does not end the list, since that would
// hide the accounts with higher numbers.
bool LoadAccount(CSettingsKey& key, int n, MailAccount& a) {
    a = MailAccount{};
    a.m_bEnabled = NumberOr(key, n, kAccountEnable, 0) != 0;
    a.m_strShortName = TextOr(key, n, kAccountShortName);
    std::string email = TextOr(key, n, kAccountEmail);
    std::string login = TextOr(key, n, kAccountLogin);
    a.m_bUseCustomLogin = NumberOr(key, n, kAccountUseCustomLogin, 0) != 0;
    a.m_strCustomLogin = TextOr(key, n, kAccountCustomLogin);
    std::string stored = TextOr(key, n, kAccountPassword);
    std::string stored2 = TextOr(key, n, kAccountPassword2);
    a.m_strPop3Server = TextOr(key, n, kAccountPop3Server);
    // Read before the security choice, whose fallback depends on it: with no stored choice, port
    // 995 gives 2 (Implicit) and port 110 gives 1 (Upgrade).
    a.m_nPort = static_cast<int>(NumberOr(key, n, kAccountPort, 0));
    a.m_strSmtpServer = TextOr(key, n, kAccountSmtpServer);
    a.m_nInterval = static_cast<int>(NumberOr(key, n, kAccountInterval, 0));
    a.m_bDownloadBodies = NumberOr(key, n, kAccountDownloadBodies, 0) != 0;
    a.m_bAutoResponder = NumberOr(key, n, kAccountAutoResponder, 0) != 0;
    // The stored flag means "use the default sound", so a missing value reads as 1 and gives no
    // own sound.
    a.m_bOwnSound = NumberOr(key, n, kAccountDefaultSound, 1) == 0;
    a.m_nOwnSoundKind = static_cast<int>(NumberOr(key, n, kAccountSoundKind, 1));
    a.m_strOwnSoundPath = TextOr(key, n, kAccountSoundPath);
    a.m_crText = static_cast<uint32_t>(NumberOr(key, n, kAccountTextColour, 0xFFFFFF));
    a.m_crBackground = static_cast<uint32_t>(
        NumberOr(key, n, kAccountBackgroundColour, DefaultBackgroundColour(n)));
    // Accounts stored before the security choice existed: TLS on the TLS
    // port, otherwise the upgrade, which never sends the password in the
    // clear and fails plainly when the server cannot do it.
    long security =
        NumberOr(key, n, kAccountSecurity, a.m_nPort == 995 || a.m_nPort == 993 ? 2 : 1);
    // A stored number other than 0 and 1 becomes Implicit.
    a.m_nSecurity = security == 0   ? TlsMode::None
                    : security == 1 ? TlsMode::Upgrade
                                    : TlsMode::Implicit;
    a.m_bVerifyCertificate = NumberOr(key, n, kAccountNoVerify, 0) == 0;
    a.m_strPinnedSha256 = NormalisedSha256(TextOr(key, n, kAccountPinnedCertificate));
    // Every account stored before IMAP existed reads POP3.
    a.m_nProtocol =
        NumberOr(key, n, kAccountProtocol, 0) == 1 ? MailProtocol::Imap : MailProtocol::Pop3;
    a.m_strImapFolder = TextOr(key, n, kAccountImapFolder, "INBOX");
    // The fallback above covers a missing value, this one a value stored empty.
    if (a.m_strImapFolder.empty()) {
        a.m_strImapFolder = "INBOX";
    }

    a.m_strLogin = a.m_bUseCustomLogin ? a.m_strCustomLogin : login;
    if (a.m_nInterval == 0 || a.m_strPop3Server.empty() || a.m_strLogin.empty()) {
        return false;
    }
    // Login and server were both found non-empty just above, so a made-up address has text on
    // either side of the "@".
    a.m_strEmail = email.empty() ? a.m_strLogin + "@" + a.m_strPop3Server : email;
    if (RecoverSecret(stored, stored2, a.m_strPassword) && !stored.empty() &&
        !IsProtectedSecret(stored)) {
        // An older clear or scrambled value: store it protected from now on.
        std::string protectedForm;
        // The second value is emptied only after the protected form was written. If that write
        // fails, both old values stay and the next load tries again.
        if (ProtectSecret(a.m_strPassword, protectedForm) &&
            key.WriteString(AccountValueName(n, kAccountPassword), protectedForm)) {
            key.WriteString(AccountValueName(n, kAccountPassword2), "");
        }
    }
    return true;
}

// Stops at the first value that cannot be written and leaves the earlier ones in place, so false
// does not mean that the stored account is unchanged.
bool WriteAccount(int n, const AccountForm& f, std::string* error) {
    std::string protectedForm;
    if (!ProtectSecret(f.password, protectedForm)) {
        if (error != nullptr) {
            *error = OwnText(kLineAccountPasswordNotProtected);
        }
        return false;
    }
    CSettingsKey key;
    if (!key.OpenOrCreate(Hive::CurrentUser, kEmailAccountsKey)) {
        if (error != nullptr) {
            *error = OwnText(kLineAccountStoreNotOpened);
        }
        return false;
    }
    // The derived login is stored even when a custom one is in use. LoadAccount picks between the
    // two by the flag.
    std::string login = f.email.substr(0, f.email.find('@'));
    // The order matters for a new account: the server comes after the password, and LoadAccount
    // turns down an account without a server. A number that held nothing before is therefore not
    // listed when writing stops at the password or earlier.
    const std::pair<const char*, std::string> values[] = {
        {kAccountEnable, FlagText(f.enabled)},
        {kAccountDownloadBodies, FlagText(f.downloadBodies)},
        {kAccountInterval, std::to_string(f.interval)},
        {kAccountPort, std::to_string(f.port)},
        {kAccountLogin, login},
        {kAccountShortName, f.shortName},
        {kAccountEmail, f.email},
        {kAccountDefaultSound, FlagText(f.useDefaultSound)},
        {kAccountSoundKind, std::to_string(f.soundKind)},
        {kAccountSoundPath, f.soundPath},
        {kAccountCustomLogin, f.customLogin},
        {kAccountUseCustomLogin, FlagText(f.useCustomLogin)},
        {kAccountBackgroundColour, std::to_string(f.backgroundColour)},
        {kAccountTextColour, std::to_string(f.textColour)},
        {kAccountSecurity, std::to_string(static_cast<int>(f.security))},
        {kAccountNoVerify, FlagText(!f.verifyCertificate)},
        {kAccountPassword, protectedForm},
        {kAccountPassword2, ""},
        {kAccountPop3Server, f.pop3Server},
        {kAccountSmtpServer, f.smtpServer},
        {kAccountProtocol, std::to_string(static_cast<int>(f.protocol))},
        {kAccountImapFolder, f.imapFolder.empty() ? std::string("INBOX") : f.imapFolder},
    };
    for (const auto& [suffix, text] : values) {
        if (!key.WriteString(AccountValueName(n, suffix), text)) {
            if (error != nullptr) {
                *error = OwnText(kLineCannotWrite, {suffix});
            }
            return false;
        }
    }
    return true;
}

// Reads the settings without the lock and takes it just for the swap, so readers do not wait for
// the store. If the key cannot be opened, the list ends up empty. Each account is built afresh, so
// m_nSecondsSinceCheck starts at 0 again.
int MailAccountList::Load() {
    std::vector<MailAccount> loaded;
    CSettingsKey key;
    if (key.Open(Hive::CurrentUser, kEmailAccountsKey)) {
        for (int n = 0; n < kMaxAccounts; ++n) {
            MailAccount a;
            if (!LoadAccount(key, n, a)) {
                break;
            }
            loaded.push_back(std::move(a));
        }
    }
    std::lock_guard lock(mutex_);
    accounts_ = std::move(loaded);
    return static_cast<int>(accounts_.size());
}

void MailAccountList::Reload() {
    Load();
    Signal();
}

// Calls the observers from a copy, after the lock is released, so AccountsChanged may itself
// subscribe or unsubscribe. With the lock held, that would lock a non-recursive mutex twice.
void MailAccountList::Signal() {
    std::vector<AccountsObserver*> observers;
    {
        std::lock_guard lock(observersMutex_);
        observers = observers_;
    }
    for (AccountsObserver* o : observers) {
        o->AccountsChanged();
    }
}

void MailAccountList::Subscribe(AccountsObserver* observer) {
    std::lock_guard lock(observersMutex_);
    observers_.push_back(observer);
}

// Removes each entry equal to the pointer, also after a double Subscribe; an unknown pointer
// changes nothing.
void MailAccountList::Unsubscribe(AccountsObserver* observer) {
    std::lock_guard lock(observersMutex_);
    std::erase(observers_, observer);
}

// The new number is the present count, which is the first free position as long as the list in
// memory matches the settings.
int MailAccountList::Add(const AccountForm& form, std::string* error) {
    int n = Count();
    if (n >= kMaxAccounts) {
        if (error != nullptr) {
            *error = OwnText(kLineTooManyAccounts, {std::to_string(kMaxAccounts)});
        }
        return -1;
    }
    if (!WriteAccount(n, form, error)) {
        return -1;
    }
    // A new account sends with STARTTLS on port 587 unless changed later.
    StoreNewAccountSmtpDefaults(n);
    // Comes after the SMTP defaults are stored, so an observer that reads them when told finds
    // them in place.
    Reload();
    return n;
}

bool MailAccountList::Change(int n, const AccountForm& form, std::string* error) {
    if (n < 0 || n >= kMaxAccounts) {
        return false;
    }
    bool ok = WriteAccount(n, form, error);
    // Done after a failed write as well: some values may have changed, and the list must show what
    // is stored now.
    Reload();
    return ok;
}

// Deleting account 1 of 0 to 3 clears 1, then moves 2 to 1 and 3 to 2. Each round empties its
// source number, which gives the next round the cleared target that Renumber needs.
bool MailAccountList::Delete(int n) {
    if (n < 0 || n >= kMaxAccounts) {
        return false;
    }
    CSettingsKey key;
    if (!key.Open(Hive::CurrentUser, kEmailAccountsKey)) {
        return false;
    }
    for (const char* suffix : kAccountSuffixes) {
        key.DeleteValue(AccountValueName(n, suffix));
    }
    bool ok = true;
    std::string probe;
    for (int i = n; i + 1 < kMaxAccounts; ++i) {
        // The enable value, which WriteAccount writes first, tells whether an account with that
        // number exists.
        if (!key.ReadString(AccountValueName(i + 1, kAccountEnable), probe,
                            kAccountValueCapacity)) {
            break;
        }
        for (const char* suffix : kAccountSuffixes) {
            // Renumber stands before `&& ok`, so the remaining values are still moved after one
            // has failed.
            ok = Renumber(key, AccountValueName(i + 1, suffix), AccountValueName(i, suffix)) && ok;
        }
    }
    Reload();
    return ok;
}

// The number is checked against the loaded list and not kMaxAccounts, so no pin is stored under a
// number without an account.
bool MailAccountList::PinCertificate(int n, const std::string& sha256Hex) {
    std::string pin = NormalisedSha256(sha256Hex);
    if (n < 0 || n >= Count() || pin.empty()) {
        return false;
    }
    CSettingsKey key;
    bool ok = key.Open(Hive::CurrentUser, kEmailAccountsKey) &&
              key.WriteString(AccountValueName(n, kAccountPinnedCertificate), pin);
    Reload();
    return ok;
}

int MailAccountList::Count() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(accounts_.size());
}

bool MailAccountList::Get(int n, MailAccount& account) const {
    std::lock_guard lock(mutex_);
    if (n < 0 || n >= static_cast<int>(accounts_.size())) {
        return false;
    }
    account = accounts_[n];
    return true;
}

// Positions in the copy match the account numbers only until the next reload. After a delete the
// same number can mean another account.
std::vector<MailAccount> MailAccountList::Snapshot() const {
    std::lock_guard lock(mutex_);
    return accounts_;
}

// `fn` runs under a non-recursive lock, so it must not call Count, Get, Snapshot, Reload or
// anything else here that takes it.
void MailAccountList::With(const std::function<void(std::vector<MailAccount>&)>& fn) {
    std::lock_guard lock(mutex_);
    fn(accounts_);
}

// Comparing and setting are one atomic step: of two threads that race, one finds 0 and wins, the
// other finds 1 and gets false.
bool MailAccountList::TryAcquire(int n) {
    if (n < 0 || n >= kMaxAccounts) {
        return false;
    }
    int expected = 0;
    return busy_[n].compare_exchange_strong(expected, 1);
}

// Clears the flag without asking who set it, so it belongs only after a successful TryAcquire.
void MailAccountList::Release(int n) {
    if (n >= 0 && n < kMaxAccounts) {
        busy_[n] = 0;
    }
}

bool MailAccountList::IsBusy(int n) const {
    return n >= 0 && n < kMaxAccounts && busy_[n].load() != 0;
}

// Touches the flags by number only; mailboxes claimed by name stay claimed.
void MailAccountList::ClearBusyFlags() {
    for (auto& b : busy_) {
        b = 0;
    }
}

// Search and insertion happen under one hold of the lock, so a mailbox is listed at most once and
// one caller wins it.
bool MailAccountList::TryAcquireMailbox(const std::string& mailbox) {
    std::lock_guard lock(mailboxMutex_);
    if (std::find(busyMailboxes_.begin(), busyMailboxes_.end(), mailbox) != busyMailboxes_.end()) {
        return false;
    }
    busyMailboxes_.push_back(mailbox);
    return true;
}

// Does not check who claimed the mailbox. MailboxClaim calls it only when its own claim succeeded.
void MailAccountList::ReleaseMailbox(const std::string& mailbox) {
    std::lock_guard lock(mailboxMutex_);
    std::erase(busyMailboxes_, mailbox);
}

bool MailAccountList::IsMailboxBusy(const std::string& mailbox) const {
    std::lock_guard lock(mailboxMutex_);
    return std::find(busyMailboxes_.begin(), busyMailboxes_.end(), mailbox) != busyMailboxes_.end();
}

MailAccountList& ProcessMailAccounts() {
    static MailAccountList list;
    return list;
}

} // namespace mornbell::mail
