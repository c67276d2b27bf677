/*
 * Turns an account's settings into a session of its protocol: IMAP when the account says so, POP3
 * for any other value. Both branches carry over the security and certificate rule, move the
 * progress callback out of the by-value options, and return the session whether or not the login
 * worked, so callers must ask Connected() first.
 */
#include "mail/mailbox_session.h"

#include "mail/imap_session.h"
#include "mail/mail_account.h"
#include "mail/pop3_session.h"

namespace mornbell::mail {

std::unique_ptr<MailboxSession> OpenMailboxSession(const MailAccount& account,
                                                   MailboxSessionOptions options) {
    if (account.m_nProtocol == MailProtocol::Imap) {
        ImapOptions imap;
        imap.security = account.m_nSecurity;
        imap.verifyCertificate = account.m_bVerifyCertificate;
        imap.pinnedSha256 = account.m_strPinnedSha256;
        imap.timeoutMs = options.timeoutMs;
        imap.abortFlag = options.abortFlag;
        imap.progress = std::move(options.progress);
        imap.folder = account.m_strImapFolder;
        auto session = std::make_unique<ImapSession>(std::move(imap));
        // The field m_strPop3Server names the server for IMAP accounts too; only the folder set
        // above is particular to IMAP.
        session->Connect(account.m_strPop3Server, account.m_strLogin, account.m_strPassword,
                         account.m_nPort);
        return session;
    }
    Pop3Options pop3;
    pop3.security = account.m_nSecurity;
    pop3.verifyCertificate = account.m_bVerifyCertificate;
    pop3.pinnedSha256 = account.m_strPinnedSha256;
    pop3.timeoutMs = options.timeoutMs;
    pop3.abortFlag = options.abortFlag;
    pop3.progress = std::move(options.progress);
    auto session = std::make_unique<Pop3Session>(std::move(pop3));
    session->Connect(account.m_strPop3Server, account.m_strLogin, account.m_strPassword,
                     account.m_nPort);
    return session;
}

} // namespace mornbell::mail
