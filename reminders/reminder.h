#pragma once

#include "common/archive.h"
#include "reminders/clock.h"
#include "reminders/repeat_unit.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace mornbell::reminders {

// Texts that record files store instead of the words of the current language.
inline constexpr const char* kEveryText = "Every";
inline constexpr int kEveryLine = 75; // its language line
inline constexpr const char* kNoLeadText = "-----";
inline constexpr const char* kNoTitleText = "NO TITLE";
inline constexpr const char* kLeadTexts[18] = {
    "1 day",   "2 days",  "3 days",   "4 days",    "5 days",     "6 days",
    "7 days",  "8 days",  "9 days",   "10 days",   "1 hour",     "2 hours",
    "3 hours", "6 hours", "12 hours", "5 minutes", "15 minutes", "30 minutes"};
// English names of the event types, index = m_nType (language line 1000 + index).
inline constexpr const char* kEventTypeNames[28] = {
    "Anniversary", "Appointment", "Bill Payment", "Birthday", "Breakfast",    "Call",
    "Chat",        "Class",       "Club",         "Concert",  "Dinner",       "Graduation",
    "Happy Hour",  "Holiday",     "Interview",    "Lunch",    "Movie",        "Net Event",
    "Other",       "Party",       "Performance",  "Reunion",  "Sports Event", "Travel",
    "TV Show",     "Vacation",    "Wedding",      "Name Day"};
inline constexpr int kOtherType = 18;
inline constexpr int kEventTypeCount = 28;

// The version every record is written with.
inline constexpr float kReminderVersion = 1.6f;

// One event, as kept in a file of its own. Field order is the file order.
struct CReminder {
    float m_fVersion = kReminderVersion;
    std::string m_strDescription;
    SystemTime m_stEvent;
    int32_t m_nAnchorDay = 0;
    int32_t m_bRepeat = 0;
    std::string m_strEvery = kEveryText;
    std::string m_strRepeatUnit = kRepeatUnitTable[kRepeatYearly].stored;
    int32_t m_bRemind = 0;
    std::string m_strLead1 = "1 day";
    std::string m_strLead2 = kNoLeadText;
    int32_t m_bLead1Done = 0;
    int32_t m_bLead2Done = 0;
    std::string m_strTitle = kNoTitleText; // since 1.1
    int32_t m_bAllDay = 0;                 // since 1.2
    int32_t m_bNotInCalendar = 0;          // since 1.3
    int32_t m_bForward = 0;                // since 1.4
    int32_t m_bLead1Forwarded = 0;         // since 1.4
    int32_t m_bLead2Forwarded = 0;         // since 1.4
    uint32_t m_tEndDate = 0;               // since 1.5
    int32_t m_bHasEndDate = 0;             // since 1.5
    int32_t m_nType = kOtherType;          // since 1.6

    bool operator==(const CReminder&) const = default;
};

enum class ReminderRead {
    Complete, // every field of the stored version was there
    Repaired, // reading stopped early; the date-time was forced into range
};

// The bytes of a record file. The version is always written as the current
// one, since all 21 fields are written: an older version number in front of
// them would make the reader skip the newer fields.
std::string EncodeReminder(const CReminder& record);

// Reads `bytes` into `record`. Fields of a newer version than the stored one
// get their defaults (the end date becomes `now`). When the bytes end early
// or a length is damaged, the fields read so far stay, the others keep what
// `record` held, and the date-time is forced into range.
ReminderRead DecodeReminder(std::string_view bytes, CReminder& record, std::time_t now);

// False when the file cannot be read; the record is then untouched.
bool LoadReminder(const std::string& path, CReminder& record, const Clock& clock = SystemClock(),
                  ReminderRead* how = nullptr);

// The file the event editor opens; empty for a new event. Set by the
// reminder page before it opens the editor.
extern std::string g_selectedReminderPath;

// Writes the whole record through a temporary file renamed over `path`, so
// the old file survives a failed write.
bool SaveReminder(const std::string& path, const CReminder& record, std::string* error = nullptr);

} // namespace mornbell::reminders
