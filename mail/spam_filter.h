#pragma once

#include "mail/message_record.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace mornbell::mail {

enum FilterAction : int {
    kFilterIgnore = 1,
    kFilterDelete = 2,
    kFilterForward = 3,
    kFilterReply = 4
};
enum FilterField : int {
    kFieldSender = 1,
    kFieldSubject = 2,
    kFieldSubjectOrSender = 3,
    kFieldBody = 4,
    kFieldHeaders = 5,
};

inline constexpr const char* kFiltersFolder = "Anti_spam_filters";
inline constexpr int kMaxFilterFiles = 999;

// One mail filter, kept in a file of its own. Versions 1.0 to 1.4 differ in
// the groups of fields they hold.
class CSpamFilter {
public:
    static constexpr float kVersion = 1.4f;

    float m_fVersion = kVersion;
    std::string m_strText;
    int m_nAction = kFilterIgnore;
    int m_nField = kFieldSubject;
    bool m_bCaseSensitive = false;
    // Forwarding (1.1, 1.2).
    bool m_bSplit = false;
    int m_nMessageLimit = 5;
    bool m_bOriginalForm = false;
    bool m_bBodyPartOnly = false;
    int m_nCharsBefore = 100;
    int m_nCharsAfter = 100;
    std::string m_strExcerpt;
    bool m_bExcerptCase = false;
    bool m_bEveryOccurrence = true;
    // Schedule and replies (1.3).
    bool m_bAllHours = true;
    int32_t m_tQuietFrom = 0; // seconds since 1970 UTC; only the local time of day counts
    int32_t m_tQuietUntil = 0;
    bool m_bConfirmReply = true;
    bool m_bReportReply = true;
    std::string m_strReplyText;
    std::string m_strMobileDevice;
    // Weekdays (1.4): bit 0 Sunday ... bit 6 Saturday.
    bool m_bAllDays = true;
    uint32_t m_nExcludedDays = 0;

    CSpamFilter();

    // The version as a number of tenths (1.3 -> 13), so that the float of a
    // file is never compared with a double.
    int VersionTenths() const;
    std::string Serialize() const;
    // False when the bytes are not a whole filter; the fields read so far
    // are kept and absent ones hold their defaults.
    bool Deserialize(std::string_view bytes);

    void CopyOptionsTo(FilterOptions& options) const;
};

// 23:00 and 08:00 of 2000-01-01 in local time, the quiet window of filters
// written before 1.3.
int32_t DefaultQuietFrom();
int32_t DefaultQuietUntil();

// The filters folder below a data folder (spelt as on disk), with '/'.
std::string FiltersFolder(const std::string& dataFolder);
// "Filter_001.dat" ... "Filter_999.dat".
std::string FilterFileName(int number);
// The first filter file name of the folder not yet taken; empty when all
// 999 are.
std::string NewFilterFileName(const std::string& dataFolder);
// The filter files of the folder, sorted by name.
std::vector<std::string> ListFilterFiles(const std::string& dataFolder);

// Writes a filter through a temporary file, so that a reader sees the old
// or the new filter, never half of one.
bool SaveFilter(const CSpamFilter& filter, const std::string& path, std::string* error = nullptr);
// Adds a filter under a new name; never replaces a file. Empty when all
// names are taken or it cannot be written.
std::string AddFilter(const std::string& dataFolder, const CSpamFilter& filter,
                      std::string* error = nullptr);
bool LoadFilter(const std::string& path, CSpamFilter& filter);

// What matching needs of a filter, worked out once when it is loaded rather
// than for every message: the text lowercased when case does not count, and
// the quiet window as seconds of the local day.
struct PreparedFilter {
    bool ready = false;
    std::string needle;
    int quietFrom = 0;
    int quietUntil = 0;
};

struct LoadedFilter {
    std::string path;
    CSpamFilter filter;
    PreparedFilter prepared; // filled by LoadFilters or PrepareFilter
};
// Fills `prepared` from `filter`; call again after changing the filter.
void PrepareFilter(LoadedFilter& loaded);
// Every readable filter of the folder, in file-name order, prepared.
std::vector<LoadedFilter> LoadFilters(const std::string& dataFolder);
// The filter files of the folder that cannot be read whole (cut short,
// broken): kept as they are and listed as damaged, never matched.
std::vector<std::string> DamagedFilterFiles(const std::string& dataFolder);

struct FilterHit {
    int action = 0;
    MessageRecord record; // with the matching filter's options
    std::string filterPath;
};

// Whether a filter is in use at `now`: its weekday mask and quiet window,
// both in local time of day.
bool FilterActiveAt(const CSpamFilter& filter, std::time_t now);
// Whether the filter's text is found in its part of the message. The body
// part is the decoded text of the message, not its transfer encoding.
bool FilterMatches(const CSpamFilter& filter, const MessageRecord& record,
                   const std::string& decodedBody);
// The readable text of a record's body (empty when it was not downloaded).
std::string DecodedBodyText(const MessageRecord& record);

// Runs the filters on a record and resolves the hits: one Delete, or one
// Ignore, or any number of Forward and Reply hits. The record's options end
// up those of the last filter examined.
void MatchFilters(MessageRecord& record, const std::vector<LoadedFilter>& filters, std::time_t now,
                  std::vector<FilterHit>& hits);
void ResolveHits(std::vector<FilterHit>& hits);

// Appends the spam log entry of a deleted message.
bool AppendSpamLog(const std::string& path, const std::string& accountShortName,
                   const std::string& accountAddress, const MessageRecord& record);

// The language lines naming a field and an action in the filter list.
std::string FieldText(int field);
std::string ActionText(int action);

} // namespace mornbell::mail
