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

    // The time and date page of the configuration tab.
    kLineTimeDateGroup = 1441,
    kLineTwelveHourClock = 1442,
    kLineNoDateOnTrayIcon = 1443,
    kLineNoTimeInToolTip = 1444,

    // The security lock and its page.
    kLineSecurityUnreadable = 1461,
    kLinePasswordUnrecoverable = 1462,
    kLineAnswerUnrecoverable = 1463,
    kLineEmptyPassword = 1464,
    kLinePasswordNotProtected = 1465,
    kLineAnswerNotProtected = 1466,
    kLineSecurityNotStored = 1467,
    kLinePasswordTooLong = 1468,
    kLineQuestionTooLong = 1469,
    kLineLockedPanel = 1470,
    kLineUnlock = 1471,
    kLineStoredPasswordLost = 1472,
    kLineSecurityPageUnreadable = 1473,

    // The auto-responder and forwarding to mobile devices.
    kLineDeviceNameEmpty = 1481,
    kLineDeviceNameTwice = 1482,
    kLineDeviceAddressNoAt = 1483,
    kLineDeviceMaxNegative = 1484,
    kLineTooManyDevices = 1485,
    kLineForwardNoServer = 1486,
    kLineForwardCapReached = 1487,
    kLineResponderDaysPerSender = 1488,
    kLineFallbackServer = 1489,
    kLineFallbackFrom = 1490,
    kLineForwardsPerHour = 1491,
    kLineDeviceName = 1492,
    kLineDeviceEmail = 1493,
    kLineDeviceMaxChars = 1494,
    kLineAddDevice = 1495,
    kLineEditDevice = 1496,
    kLineDeleteDevice = 1497,
    kLineNoSendingAccount = 1498,
    kLineResponderFileNotSaved = 1500,
    kLineMobileDeviceTitle = 1502,

    // Quick send and the filter editor.
    kLineSentCopyNotKept = 1506,
    kLineComposerNotRunning = 1507,
    kLineFilterUnreadable = 1508,

    // The window killer.
    kLineKillListFull = 1521,
    kLineKillerNoDisplay = 1522,
    kLineKillerXWayland = 1523,
    kLineRecentClosed = 1524,
    kLineRecentTime = 1525,
    kLineRecentTitle = 1526,
    kLineRecentEntry = 1527,
    kLineKillAllEntry = 1528,
    kLineKillerAdvanced = 1529,
    kLineKillListNotStored = 1530,
    kLineNoClassCaptured = 1531,

    // Plug-ins, the catalogue and the Chores plug-in.
    kLinePluginNoNote = 1541,
    kLinePluginOtherMachine = 1542,
    kLinePluginOtherAbi = 1543,
    kLinePluginOtherQt = 1544,
    kLinePluginWritable = 1545,
    kLinePluginNotLoaded = 1546,
    kLinePluginStoppedStart = 1547,
    kLinePluginNoDigest = 1548,
    kLinePluginBadFileName = 1549,
    kLinePluginMismatch = 1550,
    kLinePluginHttpStatus = 1551,
    kLinePluginBadArchive = 1552,
    kLinePluginCatalogueAddress = 1553,
    kLinePluginCatalogueNotHttps = 1554,
    kLinePluginTabNotLoaded = 1555,
    kLineChoresTitle = 1556,
    kLineChoresAdd = 1557,
    kLineChoresEdit = 1558,
    kLineChoresDelete = 1559,
    kLineChoresToggleDone = 1560,
    kLineChoresTaskTitle = 1561,
    kLineChoresMemo = 1562,
    kLineChoresDue = 1563,
    kLineChoresOverdue = 1564,
    kLineChoresDeleteQuestion = 1565,
    kLineChoresNotSaved = 1566,
    kLineChoresOverdueMark = 1567,
    kLineChoresNeedsTitle = 1568,
    kLinePluginInstalled = 1569,
    kLinePluginNoSize = 1570,

    // The calendar window and iCalendar files.
    kLineCalendarPagesNotWritten = 1571,
    kLineCalendarPageNotShown = 1572,
    kLineIcsExport = 1573,
    kLineIcsImport = 1574,
    kLineIcsFiles = 1575,
    kLineIcsExportArchive = 1576,
    kLineIcsExported = 1577,
    kLineIcsNotExported = 1578,
    kLineIcsImported = 1579,
    kLineIcsDuplicates = 1580,
    kLineIcsApproximated = 1581,
    kLineIcsRefused = 1582,
    kLineIcsNotImported = 1583,

    // The installer and the uninstaller.
    kLineSetupPreparing = 1591,
    kLineSetupRegistry = 1592,
    kLineSetupBadFolder = 1593,
    kLineSetupOldPlugins = 1594,
    kLineSetupEntriesFailed = 1596,
    kLineSetupNoLicence = 1597,
    kLineSetupChooseFolder = 1598,
    kLineRemovingFolder = 1599,
    kLineDeletingFile = 1600,
    kLineRemoveError = 1601,
    kLineRemovingMenu = 1602,
    kLineRemovingDesktop = 1603,
    kLineRemovingSettings = 1604,
    kLineRemovingAutostart = 1605,
    kLineUpdatingList = 1606,
    kLineRemovingShared = 1607,
    kLineRemovingUninstaller = 1608,
    kLineLeftInPlace = 1609,
    kLineRemovalIncomplete = 1610,
    kLineKeepData = 1611,
    kLineInvalidRemovePath = 1612,
    kLinePathSetting = 1613,
    kLineUninstallCaption = 1614,
    kLineNoSettingsHere = 1615,
    kLineUninstallTitle = 1616,
    kLineUninstallStep = 1617,
    kLineSetupStep = 1618,
    kLineStillRunning = 1620,
    kLineKeptData = 1621,
    kLineSetupCopyFailed = 1622,
    kLineSetupAutostart = 1624,
    // The assistant characters.
    kLineAgentThinkingSound = 1651,
    kLineAgentCannotLoad = 1652,
    kLineAgentNeedsX11 = 1653,
    kLineAgentChooserTitle = 1654,
    kLineAgentNoCharacters = 1655,
    kLineAgentDefaultCharacter = 1656,
    kLineAgentCharacterErrors = 1657,
    // The language tag of the file, and the texts of the first windows.
    kLineLanguageTag = 1671,
    kLineNoTrayNotice = 1672,
    kLineTrayLoading = 1673,
    kLineTrayShuttingDown = 1674,
    kLineKillerKeyFailure = 1675,
    kLineCaptionError = 1676,
    kLineCaptionFatalError = 1677,
    kLineCaptionWarning = 1678,
    kLineRegistryNotWritten = 1679,
    kLineCannotReadThisFile = 1680,
    kLineAttachmentType = 1681,
    kLineDoubleClickSave = 1682,
    kLineDoubleClickOpen = 1683,
    kLineShowPictures = 1684,
    kLineSaveSelected = 1685,
    kLineSaveAll = 1686,
    kLineOpenSelected = 1687,
    kLineFilesNotSaved = 1688,
    kLineOpenLinkQuestion = 1689,
    kLineAutodetectFailed = 1690,
    kLinePasswordNotStoredProtected = 1691,
    kLineEnterNumberInRange = 1692,
    kLineMessageNotCopied = 1693,
    kLinePluginKeyFailure = 1694,
    kLineTooManyPlugins = 1695,
    kLinePluginInternalError = 1696,
    kLinePluginPageFailed = 1697,
    kLinePluginPageHint = 1698,
    kLineCorruptedData = 1699,
    kLineCannotCreateLocalFile = 1700,
    kLineAccessError = 1701,
    kLineDeleteError = 1702,
    kLineCannotOpenReminder = 1703,
    kLineEventNotSaved = 1704,
    kLineNoHtmlFolder = 1705,
    kLineDeleteProblem = 1706,
    kLineCannotCreateFileIn = 1707,
    kLineCannotWrite = 1708,
    kLineCannotReplace = 1709,
    kLineCannotCreate = 1710,
    kLineCannotRead = 1711,
    kLineCannotRemove = 1712,
    kLineStoreReadOnly = 1713,
    kLineStoreNotOpened = 1714,
    kLineValueTooLong = 1715,
    kLineAccountPasswordNotProtected = 1716,
    kLineAccountStoreNotOpened = 1717,
    kLineTooManyAccounts = 1718,
    kLineNoSuchFolder = 1719,
    kLineNoTrashFolder = 1720,
    kLineMessagesNotMoved = 1721,
    kLineFilterNamesTaken = 1722,
    kLineNoFreeReminderName = 1723,
    kLineReplyLineTooLong = 1724,
    kLineReplyTooManyLines = 1725,
    kLineNotAReply = 1726,
    kLineReplyCodesDiffer = 1727,
    kLineNoPlainConnection = 1728,
    kLineNoHostToVerify = 1729,
    kLineNotConnected = 1730,
    kLineIcsTooLarge = 1731,
    kLineIcsNotUtf8 = 1732,
    kLineIcsNulByte = 1733,
    kLineIcsNoBegin = 1734,
    kLineIcsCutShort = 1735,
    kLineIcsUnpaired = 1736,
    kLineIcsNotCalendar = 1737,
    kLineIcsCannotRead = 1738,
    kLineIcsNamesTaken = 1739,
    kLineIcsEventNotWritten = 1740,
    kLineIcsEventNotWrittenTo = 1741,
    kLineIcsTitleTooLong = 1742,
    kLineIcsDescriptionTooLong = 1743,
    kLineIcsNoStart = 1744,
    kLineIcsUnknownZone = 1745,
    kLineIcsDateOutside = 1746,
    kLineIcsSeveralRules = 1747,
    kLineIcsUnreadableRule = 1748,
    kLineIcsRuleNotKept = 1749,
    kLineIcsSeveralDays = 1750,
    // Downloads over HTTPS: the steps of a connection.
    kLineHttpResolving = 1626,
    kLineHttpResolved = 1627,
    kLineHttpConnecting = 1628,
    kLineHttpConnected = 1629,
    kLineHttpSending = 1630,
    kLineHttpRequestSent = 1631,
    kLineHttpResponseReceived = 1632,
    kLineHttpComplete = 1633,

    // The help downloader.
    kLineHelpNotVerified = 1634,
    kLineHelpNoCheck = 1635,
    kLineHelpNotWritten = 1636,
    kLineHelpTooLarge = 1637,
    kLineHelpFailed = 1638,

    // The general and upgrade pages, the companion programs.
    kLineAutostartNotChanged = 1639,
    kLineFileNotFound = 1640,
    kLineNewerVersion = 1642,
    kLineUpToDate = 1643,
    kLineVersionUnreadable = 1644,
    kLineOpenDownloadPage = 1645,
    kLineBackupWritten = 1646,
    kLineBackupFailed = 1647,
    kLineRestoreDone = 1648,
    kLineRestoreFailed = 1649,
    kLineRestoreButton = 1650,

    // IMAP accounts.
    kLineImapNotOverTls = 1751,
    kLineImapNoStartTls = 1752,
    kLineImapLoginRejected = 1753,
    kLineImapNoLoginMethod = 1754,
    kLineImapSelectFailed = 1755,
    kLineImapNoSuchMessage = 1756,
    kLineProtocol = 1757,
    kLineImapFolder = 1758,
    kLineImapIdleLost = 1759,
    kLineImapMarking = 1760,

    // Newer builds of installed plug-ins.
    kLinePluginUpdatesAvailable = 1761,
    kLinePluginsUpToDate = 1762,
    kLinePluginListUnreadable = 1763,
    kLinePluginUpdateEntry = 1764,
    kLinePluginUpdateOffered = 1765,
    kLinePluginUpdated = 1766,
    kLinePluginChangedMeanwhile = 1767,

    // Desktop notifications instead of balloons.
    kLineNoticeDeliveryLabel = 1770,
    kLineNoticeDeliveryBalloon = 1771,
    kLineNoticeDeliveryDesktop = 1772,
    kLineNoticeDeliveryWithoutTray = 1773,
    kLineNoticeRead = 1774,
    kLineNoticeDismiss = 1775,
    kLineNoticeFallbackNote = 1776,

    // The account form's server and port labels for IMAP (123 and 124 name POP3).
    kLineImapServer = 1777,
    kLineImapPort = 1778,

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

    // More texts of the first windows.
    kLineErrorNumber = 1953,
    // The companion programs, more.
    kLineBackupButton = 1891,
    kLineNoPasswordsToType = 1892,
    kLineHelpCancelled = 1893,
};

struct OwnLineText {
    int line;
    const char* english;
};

// Every own line with its English text, in line order.
std::span<const OwnLineText> OwnLineTable();

// The text of an own line: the loaded language file's, or the English text
// when the file ends before the line or leaves it empty.
std::string OwnText(int line);

// The same with each "%s" or "%d" filled from `values` in order ("%%" is a
// percent sign).
std::string OwnText(int line, std::initializer_list<std::string> values);

} // namespace mornbell
