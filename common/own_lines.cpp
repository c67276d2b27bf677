/*
 * Supplies the program's texts that have a built-in English version, by line number, and fills
 * values into them. A lookup asks the process-wide language table first and falls back to the
 * constant English table, so a text appears even when the loaded file is too short or leaves the
 * line empty. The overload with values starts from that same lookup and then replaces the
 * placeholders, which is why a translation and its English text must agree on their kind and
 * order. The functions change no state of their own; what they return depends on the language file
 * loaded at the moment of the call.
 */
#include "common/own_lines.h"

#include "common/language_table.h"

#include <algorithm>

namespace mornbell {
namespace {

// Pairs a line number with its English text. The table is constant data, so it can be used before
// any language file is loaded. Entries are found by number and not by position: they may stand in
// any order, and of two entries with the same number the first would win. The order of
// placeholders inside a text is a contract with the callers, because values are filled in from
// left to right. "the library is built for Qt %s; this Mornbell runs on Qt %s" needs the library's
// version first and the running one second; rewording it the other way round would swap them
// without any error.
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
    {kLineTimeDateGroup, "How the program shows the time and the date:"},
    {kLineTwelveHourClock, "Show times in the 12-hour form (with AM and PM)."},
    {kLineNoDateOnTrayIcon, "Don't show today's date on the tray icon."},
    {kLineNoTimeInToolTip, "Don't show the time in the tool tip of the tray icon."},
    {kLineSecurityUnreadable, "The security settings cannot be read (%s), so Mornbell stays "
                              "locked. The password is asked again as soon as they can be read."},
    {kLinePasswordUnrecoverable,
     "The stored password cannot be recovered (the key file of this user is missing or the value "
     "is damaged), so Mornbell stays locked. To remove the password, run \"mornbellctl security "
     "reset\" as this user, then set a new one in the settings."},
    {kLineAnswerUnrecoverable,
     "The stored answer cannot be recovered (the key file of this user is missing or the value is "
     "damaged). To remove the password, run \"mornbellctl security reset\" as this user."},
    {kLineEmptyPassword,
     "The password is empty. Enter a password, or choose \"%s\".\r\nChanges were NOT SAVED!"},
    {kLinePasswordNotProtected, "The password cannot be stored in protected form (the key file of "
                                "this user cannot be read or made).\r\nChanges were NOT SAVED!"},
    {kLineAnswerNotProtected, "The answer cannot be stored in protected form (the key file of this "
                              "user cannot be read or made).\r\nChanges were NOT SAVED!"},
    {kLineSecurityNotStored,
     "The security settings could not be stored: %s.\r\nThe lock keeps its previous mode."},
    {kLinePasswordTooLong, "Password TOO long !\r\n\r\nMax. password length: 300 characters."},
    {kLineQuestionTooLong,
     "The question and the answer can be at most 300 characters long. Please correct."},
    {kLineLockedPanel, "Mornbell is locked. Unlock it to see your reminders and mail."},
    {kLineUnlock, "Unlock..."},
    {kLineStoredPasswordLost,
     "The stored password cannot be recovered. Enter a new password and apply the page."},
    {kLineSecurityPageUnreadable,
     "The security settings cannot be read (%s). Applying this page stores them anew."},
    {kLineDeviceNameEmpty, "Every mobile device needs a name."},
    {kLineDeviceNameTwice, "Two mobile devices are called \"%s\": each name may be given once."},
    {kLineDeviceAddressNoAt,
     "The address of the mobile device \"%s\" is not an e-mail address (it needs an \"@\")."},
    {kLineDeviceMaxNegative, "The maximum length of the mobile device \"%s\" cannot be negative."},
    {kLineTooManyDevices, "At most %d mobile devices can be stored."},
    {kLineForwardNoServer, "No SMTP server is set for forwarding to mobile devices, so nothing was "
                           "sent. Enter one on the page of the default mobile device."},
    {kLineForwardCapReached,
     "%d texts were sent to mobile devices in the last hour; this one was not sent."},
    {kLineResponderDaysPerSender,
     "Answer each sender at most once in this many days (0: answer every message):"},
    {kLineFallbackServer, "SMTP server used when none is entered above:"},
    {kLineFallbackFrom, "Sender used when none is entered above:"},
    {kLineForwardsPerHour, "Most texts sent to mobile devices in one hour (0: no limit):"},
    {kLineDeviceName, "Name:"},
    {kLineDeviceEmail, "E-mail address of the device:"},
    {kLineDeviceMaxChars, "Maximum characters (0 - no limit):"},
    {kLineAddDevice, "Add..."},
    {kLineEditDevice, "Edit..."},
    {kLineDeleteDevice, "Delete"},
    {kLineNoSendingAccount, "No mail account has an SMTP server, so there is nothing to fill in."},
    {kLineResponderFileNotSaved, "The auto-responder's text could not be saved: %s"},
    {kLineMobileDeviceTitle, "Mobile device"},
    {kLineSentCopyNotKept,
     "The message was sent, but no copy of it could be kept in the \"Sent Items\" folder: %s"},
    {kLineComposerNotRunning, "Mornbell is not running: start it to write a message."},
    {kLineFilterUnreadable, "The mail filter %s cannot be read: it is cut short or damaged."},
    {kLineKillListFull, "The kill list is full: it holds 1,000 entries. Delete an entry you no "
                        "longer need before you add another."},
    {kLineKillerNoDisplay,
     "This desktop lets no program close the windows of other programs (it is a Wayland session "
     "without an X display). The pop-up killer cannot work here; your kill list and settings are "
     "kept for a desktop where it can."},
    {kLineKillerXWayland,
     "This is a Wayland desktop: only windows of programs that run under XWayland can be closed. "
     "Browsers that open their own Wayland windows are out of reach."},
    {kLineRecentClosed, "Windows closed lately:"},
    {kLineRecentTime, "Time"},
    {kLineRecentTitle, "Title"},
    {kLineRecentEntry, "Entry"},
    {kLineKillAllEntry, "(all new windows)"},
    {kLineKillerAdvanced, "Advanced settings..."},
    {kLineKillListNotStored, "The kill list could not be stored in the settings."},
    {kLineNoClassCaptured, "There is no window of another program under the pointer."},
    {kLinePluginNoNote, "the file is not a Mornbell plug-in (it carries no plug-in note)"},
    {kLinePluginOtherMachine, "the library is built for another kind of computer"},
    {kLinePluginOtherAbi,
     "the library is built for plug-in interface %d; this Mornbell loads interface %d"},
    {kLinePluginOtherQt, "the library is built for Qt %s; this Mornbell runs on Qt %s"},
    {kLinePluginWritable, "other users may change the file, so it is not loaded"},
    {kLinePluginNotLoaded, "the library could not be loaded: %s"},
    {kLinePluginStoppedStart, "Mornbell stopped while it was starting the plug-in %s, so it has "
                              "been disabled.\r\nTo use it again, enable it on the Configuration "
                              "tab (Plugins / Downloading and installing) and restart Mornbell."},
    {kLinePluginNoDigest,
     "The server's list gives no checksum for this plug-in, so it cannot be downloaded."},
    {kLinePluginBadFileName,
     "The server names the file \"%s\", which is not a plain file name; nothing was downloaded."},
    {kLinePluginMismatch,
     "The downloaded file does not match the server's list (%s); it was not installed."},
    {kLinePluginHttpStatus, "The server answered with status %d; nothing was saved."},
    {kLinePluginBadArchive,
     "The archive holds an entry that a plug-in archive may not hold (%s); nothing was installed."},
    {kLinePluginCatalogueAddress, "Address of the plug-in catalogue:"},
    {kLinePluginCatalogueNotHttps,
     "The address of the plug-in catalogue must begin with https://."},
    {kLinePluginTabNotLoaded, "This plug-in was not loaded: %s"},
    {kLineChoresTitle, "Chores"},
    {kLineChoresAdd, "Add task"},
    {kLineChoresEdit, "Edit task"},
    {kLineChoresDelete, "Delete task"},
    {kLineChoresToggleDone, "Done / not done"},
    {kLineChoresTaskTitle, "Title:"},
    {kLineChoresMemo, "Note:"},
    {kLineChoresDue, "Due on:"},
    {kLineChoresOverdue, "The task \"%s\" was due on %s."},
    {kLineChoresDeleteQuestion, "Delete the task \"%s\"?"},
    {kLineChoresNotSaved, "The task could not be saved: %s"},
    {kLineChoresOverdueMark, "overdue"},
    {kLineChoresNeedsTitle, "A task needs a title."},
    {kLinePluginInstalled,
     "The plug-in %s was installed. Enable it in the list above and restart Mornbell to use it."},
    {kLinePluginNoSize, "the catalogue gives no size for it"},
    {kLineCalendarPagesNotWritten, "These calendar pages could not be written:\r\n%s"},
    {kLineCalendarPageNotShown, "The page of %s cannot be shown: %s"},
    {kLineIcsExport, "Export to iCalendar..."},
    {kLineIcsImport, "Import from iCalendar..."},
    {kLineIcsFiles, "iCalendar files (*.ics)"},
    {kLineIcsExportArchive, "Export the archived events too?"},
    {kLineIcsExported, "%d events were exported to %s."},
    {kLineIcsNotExported, "The events could not be exported to %s: %s"},
    {kLineIcsImported, "Imported: %d events."},
    {kLineIcsDuplicates, "Already present and skipped: %d."},
    {kLineIcsApproximated,
     "Brought in as their next date only, since a reminder cannot repeat this way:"},
    {kLineIcsRefused, "Not imported:"},
    {kLineIcsNotImported, "The file %s was not imported: %s"},
    {kLineSetupPreparing, "Preparing / updating uninstallation files"},
    {kLineSetupRegistry, "Writing the settings..."},
    {kLineSetupBadFolder, "This folder cannot take the installation:\r\n%s"},
    {kLineSetupOldPlugins,
     "Since your previous version of Mornbell was VERY OLD, setup was forced "
     "to delete your plugins.\r\n\r\nPlease download and install those plugins "
     "again.\r\n\r\nConfiguration of plugins was NOT deleted."},
    {kLineSetupEntriesFailed, "Some shortcuts could not be written:\r\n%s"},
    {kLineSetupNoLicence,
     "Error while trying to load license file. Please read license after installation."},
    {kLineSetupChooseFolder, "Choose the folder for Mornbell"},
    {kLineRemovingFolder, "Removing directory: %s"},
    {kLineDeletingFile, "Deleting file: %s - %s"},
    {kLineRemoveError, "Error"},
    {kLineRemovingMenu, "Removing menu entries."},
    {kLineRemovingDesktop, "Removing desktop icon."},
    {kLineRemovingSettings, "Removing the settings."},
    {kLineRemovingAutostart, "Removing the log-on start."},
    {kLineUpdatingList, "Updating the list of installations."},
    {kLineRemovingShared, "No other installation of Mornbell is listed: removing the shared files "
                          "and the uninstall entry."},
    {kLineRemovingUninstaller, "Removing the uninstaller."},
    {kLineLeftInPlace, "Left in place: %s (%s)"},
    {kLineRemovalIncomplete,
     "Mornbell could not remove everything. The settings and the entry in "
     "the list of installations are kept, so that you can run the "
     "uninstaller again once you have moved or closed what stayed:\r\n\r\n%s"},
    {kLineKeepData, "Keep my reminders, mail and settings"},
    {kLineInvalidRemovePath,
     "ERROR - invalid remove path!\r\n%s\r\n\r\nNothing was removed. Please "
     "report this problem to the makers of Mornbell."},
    {kLinePathSetting, "The installation folder setting (PATH) is: %s"},
    {kLineUninstallCaption, "Mornbell uninstallation"},
    {kLineNoSettingsHere,
     "The settings of Mornbell were not found on this user account. Mornbell may have been "
     "installed by another user of this computer: log in as that user and try again."},
    {kLineUninstallTitle, "Mornbell uninstall"},
    {kLineUninstallStep, "Uninstall %s/3"},
    {kLineSetupStep, "Mornbell (%s/5)"},
    {kLineStillRunning, "Mornbell is still running and did not end when asked. Close it and run "
                        "the uninstaller again."},
    {kLineKeptData, "Kept: %s"},
    {kLineSetupCopyFailed, "The installation failed and was undone:\r\n%s"},
    {kLineSetupAutostart, "Start Mornbell when I log in"},
    {kLineHttpResolving, "Resolving name for %s"},
    {kLineHttpResolved, "Resolved name for %s"},
    {kLineHttpConnecting, "Connecting to socket address "},
    {kLineHttpConnected, "Connected to socket address"},
    {kLineHttpSending, "Sending request..."},
    {kLineHttpRequestSent, "Request sent"},
    {kLineHttpResponseReceived, "Response received"},
    {kLineHttpComplete, "Request complete"},
    {kLineHelpNotVerified,
     "The downloaded help did not pass the authenticity check (%s); the English help stays."},
    {kLineHelpNoCheck, "No digest or signature of the Polish help is configured, so nothing was "
                       "installed; the English help stays."},
    {kLineHelpNotWritten, "The Polish help could not be written (%s); the English help stays."},
    {kLineHelpTooLarge, "The help file is larger than %s bytes; nothing was installed."},
    {kLineHelpFailed, "The Polish help was not installed: %s"},
    {kLineAutostartNotChanged, "Error accesing registry: %s"},
    {kLineFileNotFound, "FILE NOT FOUND !"},
    {kLineNewerVersion, "A newer version of Mornbell is available: %s (installed: %s)."},
    {kLineUpToDate, "Mornbell %s is up to date."},
    {kLineVersionUnreadable, "The version text could not be read: %s"},
    {kLineOpenDownloadPage, "Open the download page"},
    {kLineBackupWritten, "The backup was written to %s."},
    {kLineBackupFailed, "The backup could not be written: %s"},
    {kLineRestoreDone, "The backup in %s was restored. Type these passwords again: %s"},
    {kLineRestoreFailed, "The backup could not be restored: %s"},
    {kLineRestoreButton, "Restore from a backup..."},
    {kLineAgentThinkingSound, "o..."},
    {kLineAgentCannotLoad, "The character in the folder %s cannot be shown: %s"},
    {kLineAgentNeedsX11, "Characters need an X11 display (XWayland on Wayland). This desktop has "
                         "none, so they stay hidden."},
    {kLineAgentChooserTitle, "Choose the default character"},
    {kLineAgentNoCharacters, "No character is installed in %s."},
    {kLineAgentDefaultCharacter, "Default character: %s"},
    {kLineAgentCharacterErrors, "This character cannot be used: %s"},
    {kLineLanguageTag, "en"},
    {kLineNoTrayNotice, "No system tray was found on this desktop, so Mornbell keeps its window "
                        "open instead of hiding it there."},
    {kLineTrayLoading, "Loading..."},
    {kLineTrayShuttingDown, "Shutting down..."},
    {kLineKillerKeyFailure, "Can't create registry key.\r\nWeb window killer procedure halted."},
    {kLineCaptionError, "ERROR"},
    {kLineCaptionFatalError, "FATAL ERROR"},
    {kLineCaptionWarning, "WARNING"},
    {kLineRegistryNotWritten, "ERROR WRITTING REGISTRY"},
    {kLineCannotReadThisFile, "I can't read this file!"},
    {kLineAttachmentType, "Type"},
    {kLineDoubleClickSave, "Double click: save"},
    {kLineDoubleClickOpen, "Double click: open"},
    {kLineShowPictures, "Show pictures below the message"},
    {kLineSaveSelected, "Save selected"},
    {kLineSaveAll, "Save all"},
    {kLineOpenSelected, "Open selected"},
    {kLineFilesNotSaved, "Could not save %d file(s) in %s"},
    {kLineOpenLinkQuestion, "Open this address from the message?\r\n\r\n%s"},
    {kLineAutodetectFailed, "Failed to autodetect.\r\nEnter path by yourself."},
    {kLinePasswordNotStoredProtected, "The password could not be stored in protected form."},
    {kLineEnterNumberInRange, "Please enter a number from %d to %d."},
    {kLineMessageNotCopied, "Mornbell was unable to create a file and copy this message to local "
                            "folders.\r\n\r\nFile name: %s\r\n\r\nLast error code: %d"},
    {kLinePluginKeyFailure, "I can't create PLUGIN registry key !"},
    {kLineTooManyPlugins, "You were trying to load too many plugins !\r\n%d is max !\r\n\r\nThis "
                          "plugin was not loaded:\r\n%s"},
    {kLinePluginInternalError, "Internall ERROR in CPluginCollection::LoadPlugin"},
    {kLinePluginPageFailed, "The plug-in of this tab could not show its page. Perhaps this version "
                            "of Mornbell is too old for it."},
    {kLinePluginPageHint,
     "Try to download the plug-in again, and if that does not help, tell its author."},
    {kLineCorruptedData, "Recived corupted data."},
    {kLineCannotCreateLocalFile, "Can't create local file !"},
    {kLineAccessError, "Acces error"},
    {kLineDeleteError, "Delete error"},
    {kLineCannotOpenReminder, "Can't open reminder file !"},
    {kLineEventNotSaved, "The event could not be saved: %s"},
    {kLineNoHtmlFolder, "Can't create html files directory"},
    {kLineDeleteProblem, "PROBLEM z usunieciem pliku"},
    {kLineCannotCreateFileIn, "cannot create a file in %s"},
    {kLineCannotWrite, "cannot write %s"},
    {kLineCannotReplace, "cannot replace %s"},
    {kLineCannotCreate, "cannot create %s"},
    {kLineCannotRead, "cannot read %s"},
    {kLineCannotRemove, "cannot remove %s"},
    {kLineStoreReadOnly, "the settings store %s is read-only"},
    {kLineStoreNotOpened, "the settings store %s cannot be opened"},
    {kLineValueTooLong, "the value is longer than it can be"},
    {kLineAccountPasswordNotProtected, "the password cannot be stored in protected form"},
    {kLineAccountStoreNotOpened, "the settings store cannot be opened"},
    {kLineTooManyAccounts, "there are already %d accounts"},
    {kLineNoSuchFolder, "no such folder"},
    {kLineNoTrashFolder, "cannot create the trash folder"},
    {kLineMessagesNotMoved, "%d messages could not be moved; the folder is kept"},
    {kLineFilterNamesTaken, "all 999 filter file names are taken"},
    {kLineNoFreeReminderName, "no free file name for this date"},
    {kLineReplyLineTooLong, "the server sent a reply line that is too long"},
    {kLineReplyTooManyLines, "the server sent a reply with too many lines"},
    {kLineNotAReply, "the server sent a line that is not a reply"},
    {kLineReplyCodesDiffer, "the lines of one reply carry different codes"},
    {kLineNoPlainConnection, "no plain connection to upgrade"},
    {kLineNoHostToVerify, "cannot set the host name to verify"},
    {kLineNotConnected, "not connected"},
    {kLineIcsTooLarge, "the file is larger than %d MB"},
    {kLineIcsNotUtf8, "the file is not UTF-8 text"},
    {kLineIcsNulByte, "the file holds a NUL byte"},
    {kLineIcsNoBegin, "not an iCalendar file (no BEGIN:VCALENDAR)"},
    {kLineIcsCutShort, "the file is cut short (no END:VCALENDAR at its end)"},
    {kLineIcsUnpaired, "the file's BEGIN and END lines do not pair"},
    {kLineIcsNotCalendar, "not an iCalendar file"},
    {kLineIcsCannotRead, "cannot read %s (missing, unreadable or larger than %d MB)"},
    {kLineIcsNamesTaken, "all names of the date are taken"},
    {kLineIcsEventNotWritten, "cannot write the event \"%s\": %s"},
    {kLineIcsEventNotWrittenTo, "cannot write the event \"%s\" to %s: %s"},
    {kLineIcsTitleTooLong, "SUMMARY longer than %d bytes"},
    {kLineIcsDescriptionTooLong, "DESCRIPTION longer than %d bytes"},
    {kLineIcsNoStart, "no valid DTSTART"},
    {kLineIcsUnknownZone, "unknown TZID %s, taken as local time"},
    {kLineIcsDateOutside, "date outside %d-%d"},
    {kLineIcsSeveralRules, "several RRULE"},
    {kLineIcsUnreadableRule, "an RRULE that cannot be read"},
    {kLineIcsRuleNotKept, "this RRULE: %s"},
    {kLineIcsSeveralDays, "BYDAY with several days"},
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
    {kLineImapIdleLost, "Waiting for new mail of %s stopped: %s"},
    {kLineImapMarking, "Please wait while the server marks the selected messages..."},
    {kLinePluginUpdatesAvailable,
     "Newer builds of these plug-ins are available: %s. Download them on the Configuration tab "
     "(Plugins / Downloading and installing)."},
    {kLinePluginsUpToDate, "The installed plug-ins are up to date."},
    {kLinePluginListUnreadable, "The list of plug-ins could not be read: %s"},
    {kLinePluginUpdateEntry, "%s   (%s)   - newer build available"},
    {kLinePluginUpdateOffered,
     "A newer build of this plug-in is available; downloading it replaces the installed library."},
    {kLinePluginUpdated,
     "The new build of the plug-in %s was installed. Mornbell uses it after the program restarts."},
    {kLinePluginChangedMeanwhile,
     "The installed library changed during the download, so nothing was replaced."},
    {kLineNoticeDeliveryLabel, "Show new mail and reminders:"},
    {kLineNoticeDeliveryBalloon, "In a balloon beside the tray"},
    {kLineNoticeDeliveryDesktop, "As a desktop notification"},
    {kLineNoticeDeliveryWithoutTray, "As a desktop notification when there is no tray"},
    {kLineNoticeRead, "Read"},
    {kLineNoticeDismiss, "Dismiss"},
    {kLineNoticeFallbackNote,
     "Where the desktop has no notification service, the balloon is shown."},
    {kLineImapServer, "IMAP server:"},
    {kLineImapPort, "Port (143 by default):"},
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
    {kLineBackupButton, "Back up now"},
    {kLineNoPasswordsToType, "none"},
    {kLineHelpCancelled, "The download was cancelled; the English help stays."},
    {kLineErrorNumber, "error %d"},
};

} // namespace

// Gives access to the English pairs as they stand, for code that has to walk through them all. No
// translation is applied and the placeholders are still in the texts, so a text meant for the user
// should come from OwnText instead.
std::span<const OwnLineText> OwnLineTable() {
    // The array lives as long as the program, so the view never goes stale, unlike the pointers
    // that the language table hands out. Its length comes from the array type, so a new entry
    // needs no count to be changed with it.
    return kTable;
}

std::string OwnText(int line) {
    // A translation that leaves a line empty shows the English text.
    if (ProcessLanguageTable().Count() >= line) {
        // The text arrives in UTF-8 with its escapes already resolved. A \n written in the
        // language file has become CR LF by now, the same line break that the entries of kTable
        // spell out, so a caller can treat both sources alike. The copy also keeps the result
        // valid when the language is reloaded later.
        std::string text = Lang(line);
        // A line that holds only its prefix ends up empty: "1700:" with CR LF is 7 bytes, the line
        // end takes 2 and the prefix 5. A single blank after the prefix is enough to count as a
        // translation, and the user then sees that blank and not the English text.
        if (!text.empty()) {
            return text;
        }
    }
    // The search goes through the table from the start, which is what makes the order of the
    // entries free. It runs only when the language file gave no text, so a fully translated file
    // never gets here.
    auto it = std::find_if(std::begin(kTable), std::end(kTable),
                           [line](const OwnLineText& t) { return t.line == line; });
    // A number that neither source knows gives the same fixed error text as a plain lookup. As no
    // entry of kTable is empty, the result is never an empty string, and callers can tell a
    // missing text only by its wording.
    return it != std::end(kTable) ? it->english : CLanguageTable::kMissingLineText;
}

// Fills the placeholders from left to right, one value for each "%s" or "%d". "Please enter a
// number from %d to %d." with the values "1" and "65535" becomes "Please enter a number from 1 to
// 65535." The values are strings whatever the placeholder says, so numbers must be formatted by
// the caller. This is not printf: widths, other kinds and numbered forms such as "%2$s" are not
// understood and stay in the text as written. A translation can therefore not reorder the values,
// and a placeholder it drops shifts all the values after it by one place.
std::string OwnText(int line, std::initializer_list<std::string> values) {
    // The pattern may come from a language file, so its placeholders cannot be taken for granted.
    // Handling each mismatch below, and not passing the text to a printf function, keeps a wrong
    // translation from reading arguments that do not exist.
    std::string pattern = OwnText(line);
    std::string out;
    // Moves on only when a value is used, so it also records how many values are left. The list
    // belongs to the caller's expression and lives until this call returns; nothing here may keep
    // the iterator or a reference to a value any longer.
    auto next = values.begin();
    for (size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        // A "%" that is the last byte has no kind after it and falls through to the plain copy, so
        // "100%" stays "100%".
        if (c == '%' && i + 1 < pattern.size()) {
            char kind = pattern[i + 1];
            // This test comes before the one for values and uses none, so "%%" becomes "%" even
            // when the list is empty or used up. The overload without values does not do this:
            // there "%%" stays doubled.
            if (kind == '%') {
                out += '%';
                // Skips the second "%". Otherwise it would start a placeholder with the byte after
                // it: "%%s" must give the plain text "%s", but would take a value here.
                ++i;
                continue;
            }
            // Both kinds are handled alike, and nothing checks that a value for "%d" looks like a
            // number. Testing for the end of the list protects the dereference below. When the
            // values run out, the remaining placeholders stay visible: "cannot write the event
            // \"%s\": %s" with only "Lunch" gives "cannot write the event \"Lunch\": %s".
            if ((kind == 's' || kind == 'd') && next != values.end()) {
                // The value goes to the output and not back into the pattern, so its own bytes are
                // never searched for placeholders. This matters for file names, subjects and
                // replies from a server: "Kept: %s" with the value "a%sb" gives "Kept: a%sb", and
                // no later value slips into it.
                out += *next++;
                // Skips the kind letter, which would otherwise be copied after the value: "Kept:
                // %s" with "mail" would end in "mails".
                ++i;
                continue;
            }
        }
        // Takes ordinary bytes and also a "%" that starts nothing known; the byte after such a "%"
        // is handled on the next pass, so "%02d" comes out unchanged. Copying byte by byte does
        // not harm UTF-8 text, because no byte of a multi-byte character can equal "%".
        out += c;
    }
    // Values left over at this point are ignored without notice: "Uninstall %s/3" with "2" and a
    // second value still gives "Uninstall 2/3". A caller that passes too many or too few values
    // sees it only in the finished text.
    return out;
}

} // namespace mornbell
