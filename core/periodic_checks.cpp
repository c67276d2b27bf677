/*
 * Decides which companion programs are due, starts them and records the date of the last backup.
 * CompanionChecks::Run is the gate: calls inside the interval end there, the others go on to
 * RunPeriodicChecks, which takes its plan from PlanPeriodicChecks and starts programs through a
 * CompanionStarter. The time of the last run is kept in memory, so a new CompanionChecks checks at
 * its first call. The backup date is kept in the settings, so backups stay spaced out across
 * restarts.
 */
#include "core/periodic_checks.h"

#include "common/path_case.h"
#include "common/settings_key.h"
#include "platform/start_program.h"

#include <unistd.h>

#include <chrono>
#include <ctime>

namespace mornbell {
namespace {

// The date must be a real one, since sys_days gives an unspecified result for a month out of
// range. 1970-01-01 is day 0 and 2000-01-01 is day 10957.
long DaysFromCivil(const CivilDate& d) {
    using namespace std::chrono;
    return static_cast<long>(
        sys_days(year_month_day(year(d.year), month(static_cast<unsigned>(d.month)),
                                day(static_cast<unsigned>(d.day))))
            .time_since_epoch()
            .count());
}

bool Valid(const CivilDate& d) {
    using namespace std::chrono;
    // The year bounds also keep the number within what std::chrono::year can hold. ok() knows leap
    // years: 2024-02-29 passes, 2023-02-29 does not.
    return d.year >= 1900 && d.year <= 9999 &&
           year_month_day(year(d.year), month(static_cast<unsigned>(d.month)),
                          day(static_cast<unsigned>(d.day)))
               .ok();
}

} // namespace

CivilDate LocalDateOf(int64_t time) {
    std::time_t t = static_cast<std::time_t>(time);
    std::tm tm{};
    localtime_r(&t, &tm);
    // tm counts years from 1900 and months from 0, so 124 and 0 become January 2024.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

long CalendarDaysBetween(const CivilDate& from, const CivilDate& to) {
    return DaysFromCivil(to) - DaysFromCivil(from);
}

std::string BackupFolderFor(const std::string& path) {
    if (path.empty()) {
        return path;
    }
    const std::string name = kBackupFolderName;
    size_t at = path.find(name);
    if (at == std::string::npos) {
        return path.back() == '/' ? path + name : path + "/" + name;
    }
    // The component that holds the name starts after the last separator
    // before it; at the very start there is none.
    size_t slash = path.rfind('/', at);
    // In "/home/a/ZQ_CONFIG/x" the name is at 8 and the slash at 7, so the parent is "/home/a/".
    // "/data/oldZQ_CONFIG" gives "/data/ZQ_CONFIG": the whole component is replaced, not just the
    // matching part.
    std::string parent = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    return parent + name;
}

std::string FolderStarter::PathOf(const std::string& program) {
    return ResolveName(folder_, program);
}

bool FolderStarter::Exists(const std::string& program) {
    std::string path = PathOf(program);
    return FileExists(path) && access(path.c_str(), X_OK) == 0;
}

bool FolderStarter::Start(const std::string& program, const std::vector<std::string>& args,
                          std::string& error) {
    return platform::StartDetached(PathOf(program), args, error);
}

PeriodicPlan PlanPeriodicChecks(int64_t now) {
    PeriodicPlan plan;
    CSettingsKey root;
    if (!root.Open(Hive::CurrentUser, kSettingsRoot)) {
        // Nothing stored: both checks are on, the backup is off.
        plan.upgrade = plan.plugins = true;
        return plan;
    }
    // The stored values are opt-outs, so zero means that the check is on.
    plan.upgrade = root.Number(kNoUpgradeCheckValue) == 0;
    plan.plugins = root.Number(kNoPluginCheckValue) == 0;
    BackupCheck& b = plan.backup;
    b.enabled = root.Text(kBackupAutoValue) == "1";
    long period = root.Number(kBackupDaysValue);
    // 0 or absent is the default; a negative count would make every check
    // due, so it is taken as the default too.
    b.period = period <= 0 ? kDefaultBackupDays : period;
    CivilDate last{static_cast<int>(root.Number(kBackupYearValue)),
                   static_cast<int>(root.Number(kBackupMonthValue)),
                   static_cast<int>(root.Number(kBackupDayValue))};
    // No year, or a date that no calendar has: as if never run.
    if (last.year == 0 || !Valid(last)) {
        // An old but valid date keeps the day count defined and far above the default period.
        last = {2000, 1, 1};
    }
    b.lastRun = last;
    b.daysSince = CalendarDaysBetween(last, LocalDateOf(now));
    // With a period of 5 and a last run on March 1, March 5 is not due and March 6 is. A negative
    // count means the stored date lies in the future; without that case a clock once set ahead
    // would hold backups off until that date.
    b.due = b.enabled && (b.daysSince >= b.period || b.daysSince < 0);
    return plan;
}

PeriodicPlan RunPeriodicChecks(CompanionStarter& starter, int64_t now) {
    PeriodicPlan plan = PlanPeriodicChecks(now);
    std::string error;
    // A missing program is skipped without a word, as is one that fails to
    // start: these checks run unattended.
    if (plan.upgrade && starter.Exists(kUpgradeProgram)) {
        starter.Start(kUpgradeProgram, {"1"}, error);
    }
    if (plan.plugins && starter.Exists(kUpgradeProgram)) {
        starter.Start(kUpgradeProgram, {"2"}, error);
    }
    if (plan.backup.due) {
        if (starter.Exists(kBackUpProgram)) {
            starter.Start(kBackUpProgram, {"1"}, error);
        }
        // The date moves on whether or not the program started, so the next attempt waits a full
        // period. The returned plan still shows the earlier date.
        CivilDate today = LocalDateOf(now);
        CSettingsKey root;
        if (root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot)) {
            root.WriteString(kBackupDayValue, std::to_string(today.day));
            root.WriteString(kBackupMonthValue, std::to_string(today.month));
            root.WriteString(kBackupYearValue, std::to_string(today.year));
        }
    }
    return plan;
}

CompanionChecks::CompanionChecks(CompanionStarter& starter, std::function<int64_t()> wallNow)
    : starter_(starter), wallNow_(std::move(wallNow)) {}

void CompanionChecks::Run() {
    int64_t now = wallNow_();
    // After a run at 100000, a call at 143199 returns here, while calls at 143200 or 99999 run the
    // checks.
    if (lastRun_ && now - *lastRun_ < kIntervalSeconds && now >= *lastRun_) {
        return;
    }
    lastRun_ = now;
    ++runs_;
    RunPeriodicChecks(starter_, now);
}

int64_t WallSecondsNow() {
    return static_cast<int64_t>(std::time(nullptr));
}

} // namespace mornbell
