/*
 * Converts a reminder to and from the bytes of its file. Encoding writes the fields in one fixed
 * order; decoding reads them in that order and uses the stored version to tell which of the later
 * ones are present, so the two must change together. A record that breaks off is still accepted,
 * with its date-time forced into range, and ReminderRead tells the caller so.
 */
#include "reminders/reminder.h"

#include "common/atomic_file.h"
#include "common/regular_file.h"

namespace mornbell::reminders {
namespace {

// Record files are a few hundred bytes; anything far larger is not one.
constexpr size_t kMaxRecordFile = 16u << 20;

// A year on either side of 1950..2090 becomes 2090, so 1900 does too. Hour 25 drops to 23, but
// minute 61 goes to 0.
void ForceIntoRange(SystemTime& t) {
    if (t.year < 1950 || t.year > 2090) {
        t.year = 2090;
    }
    if (t.month > 12) {
        t.month = 12;
    }
    if (t.day > 31) {
        t.day = 31;
    }
    if (t.dayOfWeek > 8) {
        t.dayOfWeek = 7;
    }
    if (t.hour > 23) {
        t.hour = 23;
    }
    if (t.minute > 60) {
        t.minute = 0;
    }
    if (t.second > 60) {
        t.second = 0;
    }
    if (t.millisecond > 1000) {
        t.millisecond = 0;
    }
}

// Reads the fields in file order, stopping at the first failed read.
bool ReadFields(ArchiveReader& in, CReminder& r, std::time_t now) {
    if (!(in.F32(r.m_fVersion) && in.Text(r.m_strDescription) && in.DateTime(r.m_stEvent) &&
          in.I32(r.m_nAnchorDay) && in.I32(r.m_bRepeat) && in.Text(r.m_strEvery) &&
          in.Text(r.m_strRepeatUnit) && in.I32(r.m_bRemind) && in.Text(r.m_strLead1) &&
          in.Text(r.m_strLead2) && in.I32(r.m_bLead1Done) && in.I32(r.m_bLead2Done))) {
        return false;
    }
    // Compared as single-precision numbers: 1.3f, for one, is below the
    // double 1.3.
    const float v = r.m_fVersion;
    // Each block must stay in file order. A 1.3 record, for example, has its title, all-day and
    // calendar fields read, then gets zero forwarding flags, no end date and the type Other.
    if (v >= 1.1f) {
        if (!in.Text(r.m_strTitle)) {
            return false;
        }
    } else {
        r.m_strTitle = kNoTitleText;
    }
    if (v >= 1.2f) {
        if (!in.I32(r.m_bAllDay)) {
            return false;
        }
    } else {
        r.m_bAllDay = 0;
    }
    if (v >= 1.3f) {
        if (!in.I32(r.m_bNotInCalendar)) {
            return false;
        }
    } else {
        r.m_bNotInCalendar = 0;
    }
    if (v >= 1.4f) {
        if (!(in.I32(r.m_bForward) && in.I32(r.m_bLead1Forwarded) && in.I32(r.m_bLead2Forwarded))) {
            return false;
        }
    } else {
        r.m_bForward = r.m_bLead1Forwarded = r.m_bLead2Forwarded = 0;
    }
    if (v >= 1.5f) {
        if (!(in.Time(r.m_tEndDate) && in.I32(r.m_bHasEndDate))) {
            return false;
        }
    } else {
        // Only a placeholder: with m_bHasEndDate at 0, ExpandOccurrences does not look at it.
        r.m_tEndDate = static_cast<uint32_t>(now);
        r.m_bHasEndDate = 0;
    }
    if (v >= 1.6f) {
        if (!in.I32(r.m_nType)) {
            return false;
        }
    } else {
        r.m_nType = kOtherType;
    }
    return true;
}

} // namespace

std::string g_selectedReminderPath;

// A new field belongs at the end, with a higher kReminderVersion and its own version test in
// ReadFields; put anywhere else, it would shift the fields after it when older files are read.
std::string EncodeReminder(const CReminder& r) {
    ArchiveWriter out;
    out.F32(kReminderVersion);
    out.Text(r.m_strDescription);
    out.DateTime(r.m_stEvent);
    out.I32(r.m_nAnchorDay);
    out.I32(r.m_bRepeat);
    out.Text(r.m_strEvery);
    out.Text(r.m_strRepeatUnit);
    out.I32(r.m_bRemind);
    out.Text(r.m_strLead1);
    out.Text(r.m_strLead2);
    out.I32(r.m_bLead1Done);
    out.I32(r.m_bLead2Done);
    out.Text(r.m_strTitle);
    out.I32(r.m_bAllDay);
    out.I32(r.m_bNotInCalendar);
    out.I32(r.m_bForward);
    out.I32(r.m_bLead1Forwarded);
    out.I32(r.m_bLead2Forwarded);
    out.Time(r.m_tEndDate);
    out.I32(r.m_bHasEndDate);
    out.I32(r.m_nType);
    return out.Bytes();
}

// A complete read keeps the date-time as stored, even out of range, and ignores bytes after the
// last field.
ReminderRead DecodeReminder(std::string_view bytes, CReminder& record, std::time_t now) {
    ArchiveReader in(bytes);
    if (ReadFields(in, record, now)) {
        return ReminderRead::Complete;
    }
    ForceIntoRange(record.m_stEvent);
    return ReminderRead::Repaired;
}

// A damaged record also returns true; a caller that must know the difference passes `how`.
bool LoadReminder(const std::string& path, CReminder& record, const Clock& clock,
                  ReminderRead* how) {
    std::string bytes;
    if (!ReadRegularFile(path, bytes, kMaxRecordFile)) {
        return false;
    }
    ReminderRead result = DecodeReminder(bytes, record, clock());
    if (how != nullptr) {
        *how = result;
    }
    return true;
}

// Takes no lock: DismissReminder and SaveEventRecord already hold ReminderWriteLock() here, and
// that mutex is not recursive.
bool SaveReminder(const std::string& path, const CReminder& record, std::string* error) {
    return WriteFileAtomically(path, EncodeReminder(record), error);
}

} // namespace mornbell::reminders
