#include "common/own_lines.h"

#include "common/language_table.h"

#include <algorithm>

namespace mornbell {
namespace {

constexpr OwnLineText kTable[] = {
    {kLineSecurity, "Security:"},
    {kLineDontVerifyCertificate, "Do not verify the server's certificate (not recommended)"},
    {kLineNotEncrypted, "None (not encrypted)"},

    {kLineRecipientNotAddress,
     "The recipient address is not an e-mail address (it needs an \"@\" and no blanks): %s"},
    {kLineCcNotAddress,
     "The Cc address is not an e-mail address (it needs an \"@\" and no blanks): %s"},
    {kLineMailboxTaken, "The account %s already checks this mailbox (the same POP3 server, port "
                        "and login). One mailbox is checked by one account only."},
    {kLineNoStlsHowToAllow,
     "The server does not offer STLS, and the password is never sent unencrypted. To allow an "
     "unencrypted connection for this account, choose \"%s\" under \"%s\" in its account "
     "settings."},
    {kLineNotEncryptedNote, "Without encryption the password travels in the clear: choose this "
                            "only for a server on this computer or on a network you trust."},
    {kLineCopyToLocalFolder, "Copy to local folder"},
    {kLineSoundNotPlayed, "The sound file cannot be played: %s"},
    {kLineTrustCertificate, "Trust this certificate for this account"},
    {kLineCertificateFingerprint, "The SHA-256 fingerprint of the server's certificate: %s"},
    {kLineTrustCertificateNote,
     "Trust it only if you know that this is your server's certificate (compare the fingerprint "
     "with the one your provider gives). Only this account trusts it, and a changed certificate "
     "is rejected again."},
    {kLineNotThePinnedCertificate, "the certificate is not the one trusted for this account"},
    {kLinePinNotStored,
     "The certificate could not be stored for the account %s; it is not trusted."},
    {kLineDamagedReminder,
     "The reminder file %s is damaged (cut short or with a broken length). Mornbell keeps it as it "
     "is: it is neither archived nor moved to its next date. Open it in the editor and save it to "
     "keep what could be read, or delete it."},
    {kLineNothingOpened,
     "Nothing on this desktop could open \"%s\".\r\nInstall a web browser and a mail program (and "
     "xdg-utils), or choose the programs for links and mail in the desktop's settings."},
    {kLineProgramNotStarted,
     "The program \"%s\" could not be started.\r\nCheck its path in the settings."},
    {kLineHelpNotInstalled, "The help is not installed yet: it will be at \"%s\". The README of "
                            "this installation opens instead."},

    {kLineSentCopyNotKept,
     "The message was sent, but no copy of it could be kept in the \"Sent Items\" folder: %s"},
    {kLineComposerNotRunning, "Mornbell is not running: start it to write a message."},
    {kLineFilterUnreadable, "The mail filter %s cannot be read: it is cut short or damaged."},
    {kLineImapNotOverTls, "The IMAP password is sent only over an encrypted connection: choose TLS "
                          "or STARTTLS under \"%s\" in the account settings."},
    {kLineImapNoStartTls,
     "The IMAP server does not offer STARTTLS, and the password is never sent unencrypted."},
    {kLineImapLoginRejected, "The IMAP server refused the user name or the password."},
    {kLineImapNoLoginMethod,
     "The IMAP server offers no login this program speaks (LOGIN or AUTHENTICATE PLAIN)."},
    {kLineImapSelectFailed, "The IMAP server cannot open the folder %s."},
    {kLineImapNoSuchMessage, "The message is no longer in the IMAP folder."},
    {kLineProtocol, "Protocol:"},
    {kLineImapFolder, "IMAP folder:"},

    {kLineNetOk, "No error."},
    {kLineNetAborted, "The operation was aborted."},
    {kLineNetInvalidArgument, "Host not found or invalid argument."},
    {kLineNetLineTooLong, "The server sent a line or reply that is too long."},
    {kLineNetBadReply, "The server did not answer with a positive reply."},
    {kLineNetClosed, "The server closed the connection."},
    {kLineNetTimedOut, "The connection timed out."},
    {kLineNetRefused, "The connection was refused."},
    {kLineNetTlsFailed, "A secure (TLS) connection could not be established."},
    {kLineNetCertificateRejected, "The server's certificate could not be verified."},
    {kLineNetOther, "Network error %d."},
    {kLineNetBadHostOrPort, "invalid host or port"},
    {kLineNetDataBeforeTls, "the server sent data before the TLS handshake"},
    {kLineNetServerClosed, "the server closed the connection"},
    {kLinePop3LineBreakInLogin, "The user name or the password contains a line break."},
    {kLinePop3UserRejected, "The server rejected the user name."},
    {kLinePop3PassRejected, "The server rejected the password."},
    {kLinePop3LineBreakInArgument, "A command argument contains a line break."},
    {kLinePop3MessageTooLarge, "The message is larger than the program accepts."},
    {kLineSmtpWrongResponse, "Wrong response from server: %s"},
    {kLineSmtpNoAnswerWithin,
     "The server did not answer within %d seconds (waiting for the reply to %s)."},
    {kLineSmtpLineBreakInAttachmentName,
     "The name of the attachment file contains a line break (CR or LF): %s"},
    {kLineSmtpCannotReadAttachment, "Cannot read the attachment file %s."},
    {kLineSmtpBadServerName, "The SMTP server name is empty or not valid."},
    {kLineSmtpNoStartTls, "The server %s does not offer STARTTLS; the message was not sent."},
    {kLineSmtpAuthFailed, "Authentication failed: %s"},
    {kLineSmtpWaitingForGreeting, "the greeting"},
    {kLineSmtpWaitingForTls, "the TLS handshake"},
    {kLineSmtpWaitingForData, "the message data"},
    {kLineSmtpWaitingForDataEnd, "the end of the message data"},
    {kLineNoSender, "No sender address was given."},
    {kLineNoRecipient, "No recipient address was given."},
    {kLineLineBreakInSender,
     "The sender address contains a line break (CR or LF), which a mail header cannot hold."},
    {kLineLineBreakInRecipient,
     "The recipient address contains a line break (CR or LF), which a mail header cannot hold."},
    {kLineLineBreakInCc,
     "The Cc address contains a line break (CR or LF), which a mail header cannot hold."},
    {kLineLineBreakInSubject,
     "The subject contains a line break (CR or LF), which a mail header cannot hold."},
    {kLineNoSuchAccount, "There is no e-mail account %d."},
    {kLineNoAccounts, "No e-mail accounts are set up."},
    {kLineAccountWithoutSmtp, "E-mail account %d has no SMTP server."},
    {kLineRestoringMailbox, "Restoring previous mailbox state..."},
    {kLineSettingsNotSaved, "The settings cannot be saved: %s."},
    {kLineNetTooSlow, "The server sent its reply too slowly."},
    {kLinePop3NoSuchMessage, "The server's message listing does not hold this message."},
};

} // namespace

std::span<const OwnLineText> OwnLineTable() {
    return kTable;
}

std::string OwnText(int line) {
    if (ProcessLanguageTable().Count() >= line) {
        return Lang(line);
    }
    auto it = std::find_if(std::begin(kTable), std::end(kTable),
                           [line](const OwnLineText& t) { return t.line == line; });
    return it != std::end(kTable) ? it->english : CLanguageTable::kMissingLineText;
}

std::string OwnText(int line, std::initializer_list<std::string> values) {
    std::string pattern = OwnText(line);
    std::string out;
    auto next = values.begin();
    for (size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (c == '%' && i + 1 < pattern.size()) {
            char kind = pattern[i + 1];
            if (kind == '%') {
                out += '%';
                ++i;
                continue;
            }
            if ((kind == 's' || kind == 'd') && next != values.end()) {
                out += *next++;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

} // namespace mornbell
