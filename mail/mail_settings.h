#pragma once

// The names of every stored value the mail part reads or writes, each
// spelled here only. They are part of the stored format: never change one.

namespace mornbell::mail {

// In the settings root.

// Network time-out of a session, in seconds.
inline constexpr const char* kNetworkTimeoutValue = "_Setup_Email_Network_TimeOut";
// "1": background check errors are not shown while the window is hidden.
inline constexpr const char* kHideCheckErrorsValue = "_Setup_Email_Network_DONOT_ShowErrors";

inline constexpr const char* kFiltersEnabledValue = "_Setup_Email_Filters_bEnable";
inline constexpr const char* kConfirmDeletionsValue = "_Setup_Email_Filters_Confirm_Deletions";
inline constexpr const char* kKeepSpamCopyValue = "_Setup_Email_Filters_Keep_copy_of_spam";
// 0 silent, 1 beep, 2 the wave file of kSpamSoundPathValue.
inline constexpr const char* kSpamSoundValue = "_Setup_Email_Filters_PlaySound";
inline constexpr const char* kSpamSoundPathValue = "_Setup_Email_Filters_PlaySound_path";
inline constexpr const char* kSpamLogValue = "_Setup_Email_Filters_Enable_log";
inline constexpr const char* kSpamLogPathValue = "_Setup_Email_Filters_log_path";

// The new-mail sound: 0 beep, 2 the wave file of kSoundPathValue, else none.
inline constexpr const char* kSoundTypeValue = "_Setup_Email_Sounds_Type";
inline constexpr const char* kSoundPathValue = "_Setup_Email_Sounds_wavPath";
// The mail reader on new mail: 1 ask, 2 start it, else nothing.
inline constexpr const char* kReaderTypeValue = "_Setup_Email_Sounds_ReaderType";
inline constexpr const char* kReaderPathValue = "_Setup_Email_Sounds_readerPath";
inline constexpr const char* kReaderParamValue = "_Setup_Email_Sounds_readerParam";

inline constexpr const char* kRestoreWindowValue = "_Setup_Email_More_RestoreWindowOnNewMail";
inline constexpr const char* kNoNewMailIconValue = "_Setup_Email_DONOT_ShowNewMailIcon";
inline constexpr const char* kNoNewMailBalloonValue = "_Setup_Email_DONOT_ShowNewMailBalloon";
// "1": mail still on the server is announced again after each start.
inline constexpr const char* kNotifyAgainValue = "_Setup_Email_DONOT_NotifyOnlyOnce";
inline constexpr const char* kNewMailBoxValue = "_Setup_Email_BOX_notify_show";
inline constexpr const char* kNewMailBoxAutoCloseValue = "_Setup_Email_BOX_notify_AutoCloseBox";
inline constexpr const char* kNewMailBoxSecondsValue = "_Setup_Email_BOX_notify_AutoCloseBox_time";

// "1": the program's own reader and sender instead of the desktop's.
inline constexpr const char* kOwnReaderValue =
    "_Setup_Email_More_settings_DONT_USE_OUTLOOK_TO_READ";
inline constexpr const char* kOwnSenderValue =
    "_Setup_Email_More_settings_DONT_USE_OUTLOOK_TO_SEND";
inline constexpr const char* kNoLinksValue = "Dont_ACTIVATE_URLs";
inline constexpr const char* kTrayIconOnlyNewValue = "_Setup_Email_TRAY_ICON_SHOW_ONLY_NEW";
inline constexpr const char* kTrayIconProtectValue = "_Setup_Email_TRAY_ICON_PROTECT";

// The reader window.
inline constexpr const char* kReaderLeftValue = "_EmailView_size_left";
inline constexpr const char* kReaderTopValue = "_EmailView_size_top";
inline constexpr const char* kReaderWidthValue = "_EmailView_size_cx";
inline constexpr const char* kReaderHeightValue = "_EmailView_size_cy";
inline constexpr const char* kReaderViewValue = "Email_reader_view_type";
inline constexpr const char* kAttachmentFolderValue = "email_reader_attachment_last_patch";
inline constexpr const char* kAttachmentActionValue = "email_reader_attachment_def_action";
inline constexpr const char* kShowPicturesValue = "email_reader_attachment_show_pic";
inline constexpr const char* kAttachmentWidthsValue = "_LIST_CTRL_ATTACHMENTS_WIDTH";

// "1": errors of automatic sending are not shown.
inline constexpr const char* kHideSendErrorsValue = "_Setup_mobile_DONOT_ShowErrors";

// Under Confirmations: the remembered check boxes of the mail part's boxes.

inline constexpr const char* kMoveToTrashConfirm = "_Move_messages_to_trash_instead_delete";
inline constexpr const char* kMoveSpamToTrashConfirm =
    "_Move_SPAM_messages_to_trash_instead_delete";
inline constexpr const char* kColoursForAllConfirm = "_Dont_show_colors_tray_icon_affect_all";
inline constexpr const char* kDownloadBodyConfirm = "DONT_SHOW_email_dload_body";
inline constexpr const char* kKeepDeletedCopyConfirm = "_Keep_copy_of_deleted_messages";
inline constexpr const char* kCancelForwardingConfirm =
    "DONT_SHOW_reminders_forwarding_ask_if_cancel";
inline constexpr const char* kCancelAutoResponseConfirm = "DONT_SHOW_auto_response_ask_if_cancel";
inline constexpr const char* kForwardingSentConfirm =
    "DONT_SHOW_reminders_forwarding_succes_message";
inline constexpr const char* kAutoResponseSentConfirm = "DONT_SHOW_auto_response_succes_message";

// Under EmailAccounts.

inline constexpr const char* kResponderEnabledValue = "_AUTO_RESPONDER_ENABLED";
inline constexpr const char* kResponderDontDecreaseValue =
    "AUTO_RESPONDER_DONT_DECREASE_FREQUENCY_OF_MAIL_CHECK";
inline constexpr const char* kResponderDownloadBodiesValue =
    "AUTO_RESPONDER_DOWNLOAD_BODY_OF_MESSAGES";

// Account n's values are named prefix + n + "_" + suffix (AccountValueName).
inline constexpr const char* kAccountValuePrefix = "_Setup_Email_Konto";

inline constexpr const char* kAccountEnable = "bEnable";
inline constexpr const char* kAccountShortName = "sShortName";
inline constexpr const char* kAccountEmail = "sEmail";
inline constexpr const char* kAccountLogin = "sLogin";
inline constexpr const char* kAccountUseCustomLogin = "bUseCustomLogin";
inline constexpr const char* kAccountCustomLogin = "sCustomLogin";
inline constexpr const char* kAccountPassword = "sPassword";
inline constexpr const char* kAccountPassword2 = "sPassword2";
inline constexpr const char* kAccountPop3Server = "sPOP3server";
inline constexpr const char* kAccountPort = "iPort";
inline constexpr const char* kAccountInterval = "iCoIleSekund";
inline constexpr const char* kAccountDownloadBodies = "bDloadBody";
// Written by the auto-responder's page only.
inline constexpr const char* kAccountAutoResponder = "bEnableAutoResponder";
inline constexpr const char* kAccountDefaultSound = "sUseDefaultSoundNotification";
inline constexpr const char* kAccountSoundKind = "sTypeOfCustomSoundNotification";
inline constexpr const char* kAccountSoundPath = "sPathToCustomSound";
inline constexpr const char* kAccountTextColour = "crColorOfText";
inline constexpr const char* kAccountBackgroundColour = "crColorOfBacground";
// 0 none, 1 STLS, 2 TLS from the first byte (the TlsMode numbers).
inline constexpr const char* kAccountSecurity = "iSecurity";
inline constexpr const char* kAccountNoVerify = "bDontVerifyCertificate";
// Hex SHA-256 over the DER of the one server certificate the user trusts for
// the account instead of the system's trust store; missing: none.
inline constexpr const char* kAccountPinnedCertificate = "sPinnedCertificateSha256";
// 0 POP3 (also when missing), 1 IMAP (the MailProtocol numbers).
inline constexpr const char* kAccountProtocol = "iProtocol";
// The one folder an IMAP account checks; missing or empty: INBOX.
inline constexpr const char* kAccountImapFolder = "sImapFolder";

// The sending side. The last five were added for authenticated and
// encrypted sending.
inline constexpr const char* kAccountSmtpServer = "sSMTPserver";
inline constexpr const char* kAccountSmtpPort = "iSMTPport";
// 0 none, 1 STARTTLS, 2 TLS from the first byte (the TlsMode numbers).
inline constexpr const char* kAccountSmtpSecurity = "iSMTPsecurity";
// Login for AUTH; empty: the account's own login.
inline constexpr const char* kAccountSmtpLogin = "sSMTPlogin";
// "1": do not verify the SMTP server's certificate (the user's choice only).
inline constexpr const char* kAccountSmtpNoVerify = "bSMTPdontVerifyCertificate";
// Longest wait for the server, in seconds; missing or 0: the default.
inline constexpr const char* kAccountSmtpTimeout = "iSMTPtimeoutSeconds";

} // namespace mornbell::mail
