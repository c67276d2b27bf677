#include "reminders/icalendar_zone.h"

#include <libical/ical.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace mornbell::reminders {
namespace {

std::string AfterZoneinfo(const std::string& path) {
    const std::string marker = "zoneinfo/";
    size_t at = path.rfind(marker);
    return at == std::string::npos ? std::string() : path.substr(at + marker.size());
}

std::string LocalZoneName() {
    if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') {
        std::string name = *tz == ':' ? tz + 1 : tz;
        if (!name.empty() && name[0] == '/') {
            return AfterZoneinfo(name);
        }
        // A zone name, not a POSIX rule such as "CET-1CEST".
        return name.find_first_of(",<>0123456789") == std::string::npos ||
                       name.find('/') != std::string::npos
                   ? name
                   : std::string();
    }
    char target[PATH_MAX];
    ssize_t n = readlink("/etc/localtime", target, sizeof target - 1);
    if (n > 0) {
        target[n] = '\0';
        return AfterZoneinfo(target);
    }
    std::ifstream in("/etc/timezone");
    std::string name;
    std::getline(in, name);
    return name;
}

} // namespace

icaltimezone* LocalIcalZone() {
    static icaltimezone* zone = [] {
        // A file from outside must never stop the program: libical reports
        // its errors in the components instead of aborting.
        icalerror_set_errors_are_fatal(0);
        std::string name = LocalZoneName();
        return name.empty() ? nullptr : icaltimezone_get_builtin_timezone(name.c_str());
    }();
    return zone;
}

} // namespace mornbell::reminders
