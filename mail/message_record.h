#pragma once

#include <cstdint>
#include <string>

namespace mornbell::mail {

// The options a filter hands to forwarding and replying, copied into the
// record of a message it matched.
struct FilterOptions {
    bool m_bSplit = false;
    int m_nMessageLimit = 5;
    bool m_bOriginalForm = false;
    bool m_bBodyPartOnly = false;
    int m_nCharsBefore = 100;
    int m_nCharsAfter = 100;
    std::string m_strExcerpt;
    bool m_bExcerptCase = false;
    bool m_bEveryOccurrence = true;
    bool m_bConfirmReply = true;
    bool m_bReportReply = true;
    std::string m_strReplyText;
    std::string m_strMobileDevice;
};

// One message on a server, as the last check of its account found it.
struct MessageRecord {
    std::string m_strSubjectRaw;
    std::string m_strSubject; // encoded words decoded
    std::string m_strSenderRaw;
    std::string m_strSender; // encoded words decoded
    std::string m_strDate;
    std::string m_strBody; // empty when the body was not downloaded
    std::string m_strReaderBody;
    std::string m_strHeaders; // the header block
    std::string m_strMessageId;
    uint32_t m_nSize = 0;
    bool m_bIgnored = false;
    bool m_bRead = false;
    bool m_bNotified = false;
    FilterOptions m_options;

    // Identity. The serial is unique in this run and never reused, so a
    // record the user saw is found again, or not at all, but never mistaken
    // for another. The uid is the server's UIDL (empty when not offered);
    // the number is the message's number in the session that listed it.
    uint64_t m_nSerial = 0;
    std::string m_strUid;
    int m_nServerNumber = 0;
    // The mailbox the record belongs to (MailboxIdentity) and the record's
    // key in the message logs.
    std::string m_strMailbox;
    std::string m_strLogKey;
};

// What a list row holds to name a message: its mailbox and serial. It stays
// valid across renumbered accounts and later checks (a later check keeps the
// serial of a message it finds again by UIDL).
struct MessageRef {
    std::string mailbox;
    uint64_t serial = 0;
    bool operator==(const MessageRef&) const = default;
};

} // namespace mornbell::mail
