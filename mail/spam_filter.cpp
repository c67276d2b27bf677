/*
 * Stores mail filters as one file each in the filters folder, loads them and tests messages
 * against them. Loading turns a file's bytes into a CSpamFilter and prepares it once, with a
 * lowercased search text and quiet hours as seconds of the day, so that a run over many messages
 * does not repeat that work. MatchFilters takes one message through the filters in list order,
 * checks day and hour before it searches the text, and collects a hit per match; ResolveHits then
 * settles which actions may stand together. A filter edited after loading has to go through
 * PrepareFilter again, because matching relies on the prepared values.
 */
#include "mail/spam_filter.h"

#include "common/archive.h"
#include "common/atomic_file.h"
#include "common/directory_listing.h"
#include "common/language_table.h"
#include "common/own_lines.h"
#include "common/path_case.h"
#include "common/regular_file.h"
#include "mail/mime_extract.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace mornbell::mail {

namespace {

// tm_year counts from 1900, so 100 is the year 2000. With tm_isdst at -1 mktime works out daylight
// saving itself, and the result depends on the machine's time zone. The date is mere filler:
// readers of these values take the time of day.
int32_t LocalTime2000(int hour) {
    std::tm t{};
    t.tm_year = 100;
    t.tm_mon = 0;
    t.tm_mday = 1;
    t.tm_hour = hour;
    t.tm_isdst = -1;
    return static_cast<int32_t>(std::mktime(&t));
}

// Changes A to Z and leaves other bytes alone, whatever the locale, so UTF-8 sequences stay intact
// and accented letters still differ by case.
std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// Lowercases both texts on each call. An empty needle would be found in any text, so callers rule
// it out first.
bool Contains(const std::string& haystack, const std::string& needle, bool caseSensitive) {
    if (caseSensitive) {
        return haystack.find(needle) != std::string::npos;
    }
    return LowerAscii(haystack).find(LowerAscii(needle)) != std::string::npos;
}

// Drops the date and keeps the local time of day: 23:00 gives 23 * 3600 = 82800.
int SecondsOfDay(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

// Works out what matching needs from a filter's text, case flag and hours; a change to any of
// these makes the result stale. The quiet times are left unset when the filter runs at all hours,
// and ActiveAt does not read them then.
PreparedFilter Prepare(const CSpamFilter& f) {
    PreparedFilter p;
    p.ready = true;
    p.needle = f.m_bCaseSensitive ? f.m_strText : LowerAscii(f.m_strText);
    if (!f.m_bAllHours) {
        p.quietFrom = SecondsOfDay(f.m_tQuietFrom);
        p.quietUntil = SecondsOfDay(f.m_tQuietUntil);
    }
    return p;
}

// The local weekday and second of the day of one instant.
struct LocalMoment {
    int weekday = 0;
    int second = 0;
};

LocalMoment MomentOf(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return {tm.tm_wday, tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec};
}

// Bit 0 of the excluded days is Sunday, as in tm_wday, so 65 (1 + 64) excludes Sunday and
// Saturday. The weekday is that of the moment itself: after midnight the new day counts, even
// inside a quiet window that began the evening before.
bool ActiveAt(const CSpamFilter& f, const PreparedFilter& p, LocalMoment m) {
    if (!f.m_bAllDays && (f.m_nExcludedDays & (1u << m.weekday)) != 0) {
        return false;
    }
    if (!f.m_bAllHours) {
        // Times of day, not whole time stamps: the stored values carry
        // whatever date the editor had, and a window over midnight is one
        // whose end comes earlier in the day than its start.
        int from = p.quietFrom;
        int until = p.quietUntil;
        int t = m.second;
        // For 23:00 to 8:00, from is 82800 and until 28800, so the second form applies: 2:00
        // (7200) is below until and quiet, 12:00 (43200) meets neither test. Both ends are
        // exclusive, so the filter is active again at 8:00:00 sharp.
        bool quiet = until > from ? (t > from && t < until) : (t > from || t < until);
        if (quiet) {
            return false;
        }
    }
    return true;
}

// The fields of one message as filters search them, each lowercased at
// most once and only when a filter that ignores case asks for it.
class MessageText {
public:
    // Keeps a reference, so the record must outlive this object, and its searched fields must not
    // change meanwhile: cached copies are not refreshed.
    explicit MessageText(const MessageRecord& r) : r_(r) {}

    // The returned reference points into the record or a cache entry. Entries are filled once and
    // then left alone, so it stays good for the life of both.
    const std::string& Field(int field, bool caseSensitive) {
        switch (field) {
        case kFieldSender:
            return caseSensitive ? r_.m_strSender : Lower(sender_, r_.m_strSender);
        case kFieldSubject:
            return caseSensitive ? r_.m_strSubject : Lower(subject_, r_.m_strSubject);
        case kFieldHeaders:
            return caseSensitive ? r_.m_strHeaders : Lower(headers_, r_.m_strHeaders);
        default:
            // Both kinds of search share one decoding; the lowercased body is made from it in a
            // cache of its own.
            if (!body_.ready) {
                body_.text = DecodedBodyText(r_);
                body_.ready = true;
            }
            return caseSensitive ? body_.text : Lower(lowerBody_, body_.text);
        }
    }

private:
    struct Cached {
        bool ready = false;
        std::string text;
    };

    // The flag, not an empty text, tells whether the work is done, since a field may itself be
    // empty.
    static const std::string& Lower(Cached& c, const std::string& from) {
        if (!c.ready) {
            c.text = LowerAscii(from);
            c.ready = true;
        }
        return c.text;
    }

    const MessageRecord& r_;
    Cached sender_;
    Cached subject_;
    Cached headers_;
    Cached body_;
    Cached lowerBody_;
};

// The prepared values must come from this same filter: a lowercased needle is looked for in a
// lowercased field, an unchanged one in the unchanged field. A filter without text matches
// nothing.
bool Matches(const CSpamFilter& f, const PreparedFilter& p, const MessageRecord& r,
             MessageText& text) {
    if (f.m_strText.empty()) {
        return false;
    }
    auto has = [&](int field) {
        return text.Field(field, f.m_bCaseSensitive).find(p.needle) != std::string::npos;
    };
    switch (f.m_nField) {
    case kFieldSender:
    case kFieldSubject:
    case kFieldHeaders:
        return has(f.m_nField);
    case kFieldSubjectOrSender:
        // Two separate searches, so a text cannot match across the end of one field and the start
        // of the other.
        return has(kFieldSender) || has(kFieldSubject);
    case kFieldBody:
        return !r.m_strBody.empty() && has(kFieldBody);
    default:
        return false;
    }
}

// Prefix and ending take 7 + 4 = 11 characters, so at least one more must stand between them; the
// size test also keeps size() - 4 from wrapping. Digits are not required: "filter_old.dat" counts
// too.
bool IsFilterFileName(const std::string& name) {
    std::string lower = LowerAscii(name);
    return lower.size() > 11 && lower.compare(0, 7, "filter_") == 0 &&
           lower.compare(lower.size() - 4, 4, ".dat") == 0;
}

} // namespace

int32_t DefaultQuietFrom() {
    return LocalTime2000(23);
}

int32_t DefaultQuietUntil() {
    return LocalTime2000(8);
}

CSpamFilter::CSpamFilter() : m_tQuietFrom(DefaultQuietFrom()), m_tQuietUntil(DefaultQuietUntil()) {}

// Rounding absorbs the float's error: 1.1f * 10 is slightly above 11 and becomes 11. Infinity and
// NaN, which lround cannot convert, count as 1.0, the layout without later fields.
int CSpamFilter::VersionTenths() const {
    if (!std::isfinite(m_fVersion)) {
        return 10;
    }
    return static_cast<int>(std::lround(static_cast<double>(m_fVersion) * 10.0));
}

// The order of the calls is the file format and must match Deserialize step by step. The version
// decides which blocks go out: 1.2 gives 12 and writes the first two blocks but not the hours or
// days, so values set there are lost on saving.
std::string CSpamFilter::Serialize() const {
    ArchiveWriter w;
    w.F32(m_fVersion);
    w.Text(m_strText);
    w.I32(m_nAction);
    w.I32(m_nField);
    w.Flag(m_bCaseSensitive);
    int v = VersionTenths();
    if (v > 10) {
        w.Flag(m_bSplit);
        w.I32(m_nMessageLimit);
    }
    if (v > 11) {
        w.Flag(m_bOriginalForm);
        w.Flag(m_bBodyPartOnly);
        w.I32(m_nCharsBefore);
        w.I32(m_nCharsAfter);
        w.Text(m_strExcerpt);
        w.Flag(m_bExcerptCase);
        w.Flag(m_bEveryOccurrence);
    }
    if (v > 12) {
        w.Flag(m_bAllHours);
        w.I32(m_tQuietFrom);
        w.I32(m_tQuietUntil);
        w.Flag(m_bConfirmReply);
        w.Flag(m_bReportReply);
        w.Text(m_strReplyText);
        w.Text(m_strMobileDevice);
    }
    if (v > 13) {
        w.Flag(m_bAllDays);
        w.U32(m_nExcludedDays);
    }
    return w.Bytes();
}

// Starts from a fresh filter, so fields that an older version lacks get their defaults rather than
// values of an earlier load. After a false return the filter may hold a mixture of defaults and
// values already read.
bool CSpamFilter::Deserialize(std::string_view bytes) {
    *this = CSpamFilter();
    ArchiveReader r(bytes);
    int32_t action = 0;
    int32_t field = 0;
    if (!r.F32(m_fVersion)) {
        m_fVersion = 1.0f;
        return false;
    }
    r.Text(m_strText);
    r.I32(action);
    r.I32(field);
    r.Flag(m_bCaseSensitive);
    m_nAction = action;
    m_nField = field;
    // Tenths, not floats: 1.1f is above the double 1.1, and a file of
    // version 1.1 would be read as holding the fields of 1.2.
    int v = VersionTenths();
    if (v > 10) {
        r.Flag(m_bSplit);
        r.I32(m_nMessageLimit);
    }
    if (v > 11) {
        int32_t before = 0;
        int32_t after = 0;
        r.Flag(m_bOriginalForm);
        r.Flag(m_bBodyPartOnly);
        // Assigned only after a successful read, so a file that ends early leaves the default
        // count in place.
        if (r.I32(before)) {
            m_nCharsBefore = before;
        }
        if (r.I32(after)) {
            m_nCharsAfter = after;
        }
        r.Text(m_strExcerpt);
        r.Flag(m_bExcerptCase);
        r.Flag(m_bEveryOccurrence);
    }
    if (v > 12) {
        r.Flag(m_bAllHours);
        r.I32(m_tQuietFrom);
        r.I32(m_tQuietUntil);
        r.Flag(m_bConfirmReply);
        r.Flag(m_bReportReply);
        r.Text(m_strReplyText);
        r.Text(m_strMobileDevice);
    }
    if (v > 13) {
        r.Flag(m_bAllDays);
        r.U32(m_nExcludedDays);
    }
    // After a failed read, a version outside the range above 0 up to 50 is replaced by 1.0. The
    // negated comparison also catches NaN, which is not greater than anything.
    if (!r.Ok() && (!(m_fVersion > 0.0f) || m_fVersion > 50.0f)) {
        m_fVersion = 1.0f;
    }
    return r.Ok();
}

// Copies what shapes the handling of a matched message; the text, field, hours and days stay
// behind, as they serve matching. A new option has to be added here as well as in Serialize and
// Deserialize, or hits will not carry it.
void CSpamFilter::CopyOptionsTo(FilterOptions& o) const {
    o.m_bSplit = m_bSplit;
    o.m_nMessageLimit = m_nMessageLimit;
    o.m_bOriginalForm = m_bOriginalForm;
    o.m_bBodyPartOnly = m_bBodyPartOnly;
    o.m_nCharsBefore = m_nCharsBefore;
    o.m_nCharsAfter = m_nCharsAfter;
    o.m_strExcerpt = m_strExcerpt;
    o.m_bExcerptCase = m_bExcerptCase;
    o.m_bEveryOccurrence = m_bEveryOccurrence;
    o.m_bConfirmReply = m_bConfirmReply;
    o.m_bReportReply = m_bReportReply;
    o.m_strReplyText = m_strReplyText;
    o.m_strMobileDevice = m_strMobileDevice;
}

std::string FiltersFolder(const std::string& dataFolder) {
    return ResolveName(dataFolder, kFiltersFolder) + "/";
}

// Three digits are a minimum: 7 gives Filter_007.dat, 1000 gives Filter_1000.dat.
std::string FilterFileName(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "Filter_%03d.dat", number);
    return name;
}

std::vector<std::string> ListFilterFiles(const std::string& dataFolder) {
    std::vector<std::string> names;
    std::string folder = FiltersFolder(dataFolder);
    // Every kind of entry: a name that is taken is taken, whatever it is.
    for (const DirectoryEntry& e : ListDirectory(folder).entries) {
        if (IsFilterFileName(e.name)) {
            names.push_back(e.name);
        }
    }
    // The order is bytewise, not numeric: Filter_1000.dat comes before Filter_101.dat. LoadFilters
    // keeps this order, which decides which of several equal actions ResolveHits retains.
    std::sort(names.begin(), names.end());
    return names;
}

// Returns the lowest free number, so gaps are filled: with 001 and 003 taken it gives
// Filter_002.dat. Case is ignored, so FILTER_001.DAT also blocks number 1. Nothing is reserved,
// and an empty name means that all numbers are in use.
std::string NewFilterFileName(const std::string& dataFolder) {
    std::vector<std::string> taken = ListFilterFiles(dataFolder);
    for (std::string& t : taken) {
        t = LowerAscii(t);
    }
    for (int n = 1; n <= kMaxFilterFiles; ++n) {
        std::string name = FilterFileName(n);
        if (std::find(taken.begin(), taken.end(), LowerAscii(name)) == taken.end()) {
            return name;
        }
    }
    return {};
}

bool SaveFilter(const CSpamFilter& filter, const std::string& path, std::string* error) {
    return WriteFileAtomically(path, filter.Serialize(), error);
}

std::string AddFilter(const std::string& dataFolder, const CSpamFilter& filter,
                      std::string* error) {
    std::string folder = FiltersFolder(dataFolder);
    // The result is ignored because the folder usually exists already; if it could not be made,
    // writing the file fails below.
    mkdir(folder.c_str(), 0700);
    // Another writer may take a name between the look-up and the write.
    for (int attempt = 0; attempt < kMaxFilterFiles; ++attempt) {
        std::string name = NewFilterFileName(dataFolder);
        if (name.empty()) {
            if (error != nullptr) {
                *error = OwnText(kLineFilterNamesTaken);
            }
            return {};
        }
        bool exists = false;
        if (WriteNewFileAtomically(folder + name, filter.Serialize(), &exists, error)) {
            return folder + name;
        }
        // Only a name taken in the meantime is worth another round with a fresh look-up. Any other
        // failure would repeat itself, so it ends the call.
        if (!exists) {
            return {};
        }
    }
    return {};
}

// If the file cannot be read, the filter keeps its old contents; if its bytes do not parse, it has
// already been reset and partly filled.
bool LoadFilter(const std::string& path, CSpamFilter& filter) {
    std::string bytes;
    if (!ReadRegularFile(path, bytes, size_t{16} << 20)) {
        return false;
    }
    return filter.Deserialize(bytes);
}

// Call this after each change to a loaded filter: MatchFilters uses a prepared part marked ready
// without comparing it with the filter.
void PrepareFilter(LoadedFilter& loaded) {
    loaded.prepared = Prepare(loaded.filter);
}

// Files that fail to load are left out without a report; DamagedFilterFiles names them.
std::vector<LoadedFilter> LoadFilters(const std::string& dataFolder) {
    std::vector<LoadedFilter> out;
    std::string folder = FiltersFolder(dataFolder);
    for (const std::string& name : ListFilterFiles(dataFolder)) {
        LoadedFilter f;
        f.path = folder + name;
        if (LoadFilter(f.path, f.filter)) {
            PrepareFilter(f);
            out.push_back(std::move(f));
        }
    }
    return out;
}

std::vector<std::string> DamagedFilterFiles(const std::string& dataFolder) {
    std::vector<std::string> out;
    std::string folder = FiltersFolder(dataFolder);
    for (const std::string& name : ListFilterFiles(dataFolder)) {
        CSpamFilter filter;
        if (!LoadFilter(folder + name, filter)) {
            out.push_back(name);
        }
    }
    return out;
}

bool FilterActiveAt(const CSpamFilter& f, std::time_t now) {
    return ActiveAt(f, Prepare(f), MomentOf(now));
}

std::string DecodedBodyText(const MessageRecord& r) {
    if (r.m_strBody.empty()) {
        return {};
    }
    // Extraction works in place, so it gets a copy and the record keeps its raw body.
    std::string text = r.m_strBody;
    ExtractPlainText(text, r.m_strHeaders);
    return text;
}

// Tests one filter by the same field rules as Matches, but with a body the caller has decoded, so
// a change to either belongs in both. Hours and days are not looked at.
bool FilterMatches(const CSpamFilter& f, const MessageRecord& r, const std::string& decodedBody) {
    if (f.m_strText.empty()) {
        return false;
    }
    switch (f.m_nField) {
    case kFieldSender:
        return Contains(r.m_strSender, f.m_strText, f.m_bCaseSensitive);
    case kFieldSubject:
        return Contains(r.m_strSubject, f.m_strText, f.m_bCaseSensitive);
    case kFieldSubjectOrSender:
        return Contains(r.m_strSender, f.m_strText, f.m_bCaseSensitive) ||
               Contains(r.m_strSubject, f.m_strText, f.m_bCaseSensitive);
    case kFieldBody:
        return !r.m_strBody.empty() && Contains(decodedBody, f.m_strText, f.m_bCaseSensitive);
    case kFieldHeaders:
        return Contains(r.m_strHeaders, f.m_strText, f.m_bCaseSensitive);
    default:
        return false;
    }
}

// Reduces the hits to actions that can be carried out together. Ignore, forward, delete A and
// delete B end as delete B alone: delete beats ignore, the later delete stays, and the forward
// goes. Without an ignore or delete, all forwards and replies remain.
void ResolveHits(std::vector<FilterHit>& hits) {
    auto count = [&](int action) {
        return std::count_if(hits.begin(), hits.end(),
                             [&](const FilterHit& h) { return h.action == action; });
    };
    if (count(kFilterDelete) > 0 && count(kFilterIgnore) > 0) {
        std::erase_if(hits, [](const FilterHit& h) { return h.action == kFilterIgnore; });
    }
    for (int action : {kFilterIgnore, kFilterDelete}) {
        while (count(action) > 1) {
            // Removing the first one each time leaves the last hit of that action, and with it
            // that filter's options and path.
            auto first = std::find_if(hits.begin(), hits.end(),
                                      [&](const FilterHit& h) { return h.action == action; });
            hits.erase(first);
        }
    }
    if (count(kFilterIgnore) > 0 || count(kFilterDelete) > 0) {
        std::erase_if(hits, [](const FilterHit& h) {
            return h.action == kFilterForward || h.action == kFilterReply;
        });
    }
}

void MatchFilters(MessageRecord& record, const std::vector<LoadedFilter>& filters, std::time_t now,
                  std::vector<FilterHit>& hits) {
    hits.clear();
    if (filters.empty()) {
        return;
    }
    // Taken once, so that all filters are judged by the same moment.
    const LocalMoment moment = MomentOf(now);
    MessageText text(record);
    for (const LoadedFilter& lf : filters) {
        const CSpamFilter& f = lf.filter;
        if (f.m_strText.empty()) {
            continue;
        }
        PreparedFilter local;
        // A filter not yet prepared is prepared into the local object, which lives as long as this
        // round of the loop; a ready one is used without a copy.
        const PreparedFilter& p = lf.prepared.ready ? lf.prepared : (local = Prepare(f));
        if (!ActiveAt(f, p, moment) || !Matches(f, p, record, text)) {
            continue;
        }
        FilterHit hit;
        hit.action = f.m_nAction;
        // Each hit owns a copy of the message, so that filters with different options do not
        // overwrite each other's.
        hit.record = record;
        f.CopyOptionsTo(hit.record.m_options);
        hit.filterPath = lf.path;
        hits.push_back(std::move(hit));
    }
    filters.back().filter.CopyOptionsTo(record.m_options);
    ResolveHits(hits);
}

bool AppendSpamLog(const std::string& path, const std::string& accountShortName,
                   const std::string& accountAddress, const MessageRecord& r) {
    // Accounts are checked at the same time; their entries must not mix.
    static std::mutex appending;
    // The lock covers threads of this process. The entry is built whole and handed over in one
    // write.
    std::lock_guard lock(appending);
    FILE* f = std::fopen(path.c_str(), "ab");
    if (f == nullptr) {
        return false;
    }
    std::string text = "\r\n";
    text += Lang(327) + " " + accountShortName + ",(" + accountAddress + ")\r\n";
    text += Lang(108) + r.m_strSender + "\r\n";
    text += Lang(109) + r.m_strSubject + "\r\n";
    text += Lang(110) + r.m_strDate + "\r\n";
    text += std::string(40, '-') + "\r\n";
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first in the test so that the file is closed even after a short write. Its
    // result counts because buffered data may fail to reach the file only then.
    return std::fclose(f) == 0 && ok;
}

// The field number comes from the file unchecked, so the default can be reached; such a filter
// matches nothing.
std::string FieldText(int field) {
    switch (field) {
    case kFieldSender:
        return Lang(191);
    case kFieldSubject:
        return Lang(190);
    case kFieldSubjectOrSender:
        return Lang(192);
    case kFieldBody:
        return Lang(189);
    case kFieldHeaders:
        return Lang(184);
    default:
        return "unknown !";
    }
}

// An unknown action, unlike an unknown field, does not stop a filter from matching: its hit passes
// through ResolveHits with the number unchanged.
std::string ActionText(int action) {
    switch (action) {
    case kFilterIgnore:
        return Lang(193);
    case kFilterDelete:
        return Lang(194);
    case kFilterForward:
        return Lang(571);
    case kFilterReply:
        return Lang(1189);
    default:
        return "unknown !";
    }
}

} // namespace mornbell::mail
