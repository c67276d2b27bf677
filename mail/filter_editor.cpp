/*
 * Holds the rules behind the filter editor, free of any window code: starting values, the text
 * that follows the field choice, and conversions between stored values and what the editor shows.
 * Device entries and names convert both ways, as do times of day and their stored form.
 */
#include "mail/filter_editor.h"

#include "common/html_escape.h"
#include "mail/mobile_devices.h"

#include <ctime>

namespace mornbell::mail {

std::vector<std::string> MobileDeviceNames() {
    std::vector<std::string> names;
    for (const MobileDevice& d : LoadMobileDevices()) {
        names.push_back(d.name);
    }
    return names;
}

FilterSource SourceOf(const MessageRecord& record) {
    return {record.m_strSender, record.m_strSubject, record.m_strHeaders, DecodedBodyText(record)};
}

CSpamFilter NewFilterDefaults() {
    CSpamFilter f;
    f.m_fVersion = CSpamFilter::kVersion;
    f.m_strText.clear();
    f.m_nAction = kFilterIgnore;
    f.m_nField = kFieldSender;
    f.m_bCaseSensitive = false;
    f.m_bSplit = false;
    f.m_nMessageLimit = 5;
    f.m_bOriginalForm = false;
    f.m_bBodyPartOnly = false;
    f.m_nCharsBefore = 100;
    f.m_nCharsAfter = 100;
    f.m_strExcerpt.clear();
    f.m_bExcerptCase = false;
    f.m_bEveryOccurrence = true;
    f.m_bAllHours = true;
    f.m_tQuietFrom = DefaultQuietFrom();
    f.m_tQuietUntil = DefaultQuietUntil();
    f.m_bConfirmReply = true;
    f.m_bReportReply = true;
    f.m_strReplyText.clear();
    f.m_strMobileDevice.clear();
    f.m_bAllDays = true;
    f.m_nExcludedDays = 0;
    return f;
}

CSpamFilter FilterFromMessage(const FilterSource& source) {
    CSpamFilter f = NewFilterDefaults();
    f.m_strText = source.sender;
    return f;
}

std::string TextForFieldChoice(const std::string& current, const FilterSource& source, int field) {
    // The comparison is exact. If the box holds the sender, choosing Subject swaps in the subject;
    // one added character makes it the user's own text, which is kept.
    bool followsMessage = current == source.sender || current == source.subject;
    if (!followsMessage) {
        return current;
    }
    if (field == kFieldSender) {
        return source.sender;
    }
    if (field == kFieldSubject) {
        return source.subject;
    }
    return current;
}

int DeviceEntryFor(const std::string& name, const std::vector<std::string>& devices) {
    if (name.empty()) {
        return 0;
    }
    for (size_t i = 0; i < devices.size(); ++i) {
        if (devices[i] == name) {
            // Entry 0 is taken by the default, so list positions shift by one: the second device
            // is entry 2. Of two devices with the same name, the first is found.
            return static_cast<int>(i) + 1;
        }
    }
    return -1;
}

std::string DeviceNameOf(int entry, const std::vector<std::string>& devices) {
    // Entries 0 and -1 and those past the end all give the empty name.
    if (entry <= 0 || static_cast<size_t>(entry) > devices.size()) {
        return {};
    }
    return devices[static_cast<size_t>(entry) - 1];
}

int ShownContextWidth(int stored) {
    return stored == 0 ? 100 : stored;
}

int32_t TimeOnReferenceDay(int hour, int minute, int second) {
    std::tm t{};
    // tm_year counts from 1900, so 100 means 2000.
    t.tm_year = 100;
    t.tm_mon = 0;
    t.tm_mday = 1;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // -1 leaves it to mktime to find out whether daylight saving time applies.
    t.tm_isdst = -1;
    return static_cast<int32_t>(std::mktime(&t));
}

int SecondsOfDay(int32_t stored) {
    std::time_t t = stored;
    std::tm local{};
    localtime_r(&t, &local);
    return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

bool EndsNextDay(int fromSecondsOfDay, int untilSecondsOfDay) {
    // From 22:00 (79200) until 06:00 (21600) ends the next day; equal times do not.
    return untilSecondsOfDay < fromSecondsOfDay;
}

std::string MessageTextPage(const std::string& text) {
    return "<HTML><pre>" + EscapeHtml(text, false) + "</HTML>";
}

} // namespace mornbell::mail
