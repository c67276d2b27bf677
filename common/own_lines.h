#pragma once

#include <initializer_list>
#include <span>
#include <string>

namespace mornbell {

// The language lines this program adds from line 1418 on, one name each.
// Every language file holds them at these numbers;
// data/English.lan holds the English texts, which the table below repeats
// for a language file that ends before them (an older translation, or
// mornbellctl run without one).
enum OwnLine : int {
    // Security of mail accounts.
    kLineSecurity = 1418,
    kLineDontVerifyCertificate = 1419,
    kLineNotEncrypted = 1420,

    // IMAP accounts.
    kLineImapNotOverTls = 1751,
    kLineImapNoStartTls = 1752,
    kLineImapLoginRejected = 1753,
    kLineImapNoLoginMethod = 1754,
    kLineImapSelectFailed = 1755,
    kLineImapNoSuchMessage = 1756,
    kLineProtocol = 1757,
    kLineImapFolder = 1758,

    // Addresses, mailboxes and encryption of mail accounts.
    kLineRecipientNotAddress = 1421,
    kLineCcNotAddress = 1422,
    kLineMailboxTaken = 1423,
    kLineNoStlsHowToAllow = 1424,
    kLineNotEncryptedNote = 1425,

    // The mail page and the account dialog.
    kLineCopyToLocalFolder = 1426,
    kLineSoundNotPlayed = 1427,

    // Trusting one server certificate for one account.
    kLineTrustCertificate = 1428,
    kLineCertificateFingerprint = 1429,
    kLineTrustCertificateNote = 1430,
    kLineNotThePinnedCertificate = 1431,
    kLinePinNotStored = 1432,

    // A reminder file that cannot be read whole.
    kLineDamagedReminder = 1433,

    // Handing links, documents and programs to the desktop.
    kLineNothingOpened = 1437,
    kLineProgramNotStarted = 1438,
    kLineHelpNotInstalled = 1439,

    // Quick send and the filter editor.
    kLineSentCopyNotKept = 1506,
    kLineComposerNotRunning = 1507,
    kLineFilterUnreadable = 1508,

    // Errors of the mail connections and of sending.
    kLineNetOk = 1781,
    kLineNetAborted = 1782,
    kLineNetInvalidArgument = 1783,
    kLineNetLineTooLong = 1784,
    kLineNetBadReply = 1785,
    kLineNetClosed = 1786,
    kLineNetTimedOut = 1787,
    kLineNetRefused = 1788,
    kLineNetTlsFailed = 1789,
    kLineNetCertificateRejected = 1790,
    kLineNetOther = 1791,
    kLineNetBadHostOrPort = 1792,
    kLineNetDataBeforeTls = 1793,
    kLineNetServerClosed = 1794,
    kLinePop3LineBreakInLogin = 1795,
    kLinePop3UserRejected = 1796,
    kLinePop3PassRejected = 1797,
    kLinePop3LineBreakInArgument = 1798,
    kLinePop3MessageTooLarge = 1799,
    kLineSmtpWrongResponse = 1800,
    kLineSmtpNoAnswerWithin = 1801,
    kLineSmtpLineBreakInAttachmentName = 1802,
    kLineSmtpCannotReadAttachment = 1803,
    kLineSmtpBadServerName = 1804,
    kLineSmtpNoStartTls = 1805,
    kLineSmtpAuthFailed = 1806,
    kLineSmtpWaitingForGreeting = 1807,
    kLineSmtpWaitingForTls = 1808,
    kLineSmtpWaitingForData = 1809,
    kLineSmtpWaitingForDataEnd = 1810,
    kLineNoSender = 1811,
    kLineNoRecipient = 1812,
    kLineLineBreakInSender = 1813,
    kLineLineBreakInRecipient = 1814,
    kLineLineBreakInCc = 1815,
    kLineLineBreakInSubject = 1816,
    kLineNoSuchAccount = 1817,
    kLineNoAccounts = 1818,
    kLineAccountWithoutSmtp = 1819,
    kLineRestoringMailbox = 1820,

    // The settings store.
    kLineSettingsNotSaved = 1821,

    // Servers that misbehave.
    kLineNetTooSlow = 1851,
    kLinePop3NoSuchMessage = 1852,
};

struct OwnLineText {
    int line;
    const char* english;
};

// Every own line with its English text, in line order.
std::span<const OwnLineText> OwnLineTable();

// The text of an own line: the loaded language file's, or the English text
// when the file ends before the line.
std::string OwnText(int line);

// The same with each "%s" or "%d" filled from `values` in order ("%%" is a
// percent sign).
std::string OwnText(int line, std::initializer_list<std::string> values);

} // namespace mornbell
