/*
 * Turns the text of a mail Date header into seconds since 1970 UTC by plain arithmetic, so the
 * machine's own time zone plays no part. ParseMailDate splits the text into words, reads day,
 * month, year and time by their position, and joins the day count of DaysFromCivil with the time
 * of day and the offset of ZoneMinutes. The result is written only on success, so the caller's
 * value survives a false return.
 */
#include "mail/mail_date.h"

#include "mail/mime_header.h"

#include <string>
#include <vector>

namespace mornbell::mail {
namespace {

// Years are counted from March, which puts a leap day at the end of its year. 1970-01-01 becomes
// year 1969, era 4, year 369 of the era and day 306 of the year; 584388 + 135080 - 719468 gives 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool Number(const std::string& s, int& v) {
    // Nine digits at most keep std::stoi within a 32-bit int; signs and blanks are refused as
    // well.
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    v = std::stoi(s);
    return true;
}

int ZoneMinutes(const std::string& z, bool& ok) {
    ok = true;
    if ((z[0] == '+' || z[0] == '-') && z.size() == 5) {
        int v = 0;
        // "-0530" gives v = 530, so 5 * 60 + 30 = 330 minutes, returned as -330.
        if (Number(z.substr(1), v) && v % 100 < 60) {
            int m = v / 100 * 60 + v % 100;
            return z[0] == '-' ? -m : m;
        }
    }
    static const struct {
        const char* name;
        int hours;
    } kZones[] = {{"ut", 0},   {"gmt", 0},  {"utc", 0},  {"z", 0},    {"est", -5}, {"edt", -4},
                  {"cst", -6}, {"cdt", -5}, {"mst", -7}, {"mdt", -6}, {"pst", -8}, {"pdt", -7}};
    std::string lower = LowerAscii(z);
    for (const auto& zone : kZones) {
        if (lower == zone.name) {
            return zone.hours * 60;
        }
    }
    ok = false;
    return 0;
}

} // namespace

bool ParseMailDate(std::string_view text, int64_t& utcSeconds) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == ',' || c == '\r' || c == '\n') {
            if (!word.empty()) {
                words.push_back(word);
            }
            word.clear();
        } else if (c == '(') {
            break; // a comment such as "(CEST)" ends the date
        } else {
            word += c;
        }
    }
    if (!word.empty()) {
        words.push_back(word);
    }
    size_t i = 0;
    if (!words.empty() && !words[0].empty() && !(words[0][0] >= '0' && words[0][0] <= '9')) {
        ++i; // day of the week
    }
    if (words.size() < i + 4) {
        return false;
    }
    static const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                    "jul", "aug", "sep", "oct", "nov", "dec"};
    int day = 0;
    int year = 0;
    unsigned month = 0;
    if (!Number(words[i], day)) {
        return false;
    }
    std::string mon = LowerAscii(words[i + 1].substr(0, 3));
    for (unsigned m = 0; m < 12; ++m) {
        if (mon == kMonths[m]) {
            month = m + 1;
        }
    }
    if (month == 0 || !Number(words[i + 2], year) || day < 1 || day > 31) {
        return false;
    }
    // The number of digits decides, not the value: "05" is 2005, "99" is 1999, "103" is 2003, and
    // four digits stay as written.
    if (words[i + 2].size() <= 2) {
        year += year < 50 ? 2000 : 1900;
    } else if (words[i + 2].size() == 3) {
        year += 1900;
    }
    int hh = 0;
    int mm = 0;
    int ss = 0;
    const std::string& t = words[i + 3];
    size_t c1 = t.find(':');
    size_t c2 = c1 == std::string::npos ? c1 : t.find(':', c1 + 1);
    // Seconds may be absent and then stay 0; 60 is let through for a leap second.
    if (c1 == std::string::npos || !Number(t.substr(0, c1), hh) ||
        !Number(t.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1), mm) ||
        (c2 != std::string::npos && !Number(t.substr(c2 + 1), ss)) || hh > 23 || mm > 59 ||
        ss > 60) {
        return false;
    }
    int zone = 0;
    if (words.size() > i + 4) {
        bool ok = false;
        // A missing or unknown zone counts as UTC, because ZoneMinutes returns 0 for an unknown
        // one and `ok` is not consulted.
        zone = ZoneMinutes(words[i + 4], ok);
    }
    // Local time is UTC plus the offset, so the offset is subtracted: 12:00 +0200 is 10:00 UTC.
    utcSeconds = DaysFromCivil(year, month, static_cast<unsigned>(day)) * 86400 + hh * 3600 +
                 mm * 60 + ss - zone * 60;
    return true;
}

} // namespace mornbell::mail
