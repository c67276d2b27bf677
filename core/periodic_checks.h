#pragma once

#include "core/shell_ports.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mornbell {

// The companion programs, in the program folder.
inline constexpr const char* kLaunchProgram = "Launch";
inline constexpr const char* kUpgradeProgram = "upgrade";
inline constexpr const char* kBackUpProgram = "BackUp";

// The settings of the checks (settings root).
inline constexpr const char* kNoUpgradeCheckValue = "UPGRADE_DoNot_BACKGROUND_CHECK";
inline constexpr const char* kNoPluginCheckValue = "UPGRADE_DoNot_BACKGROUND_CHECK_PLUGIN";
inline constexpr const char* kBackupAutoValue = "BACKUP_auto_check";
inline constexpr const char* kBackupDaysValue = "BACKUP_auto_check_days";
inline constexpr const char* kBackupPathValue = "BACKUP_auto_check_path";
inline constexpr const char* kBackupDayValue = "BACKUP_auto_time_day";
inline constexpr const char* kBackupMonthValue = "BACKUP_auto_time_month";
inline constexpr const char* kBackupYearValue = "BACKUP_auto_time_year";
inline constexpr const char* kBackupFolderName = "ZQ_CONFIG";
inline constexpr long kDefaultBackupDays = 5;

struct CivilDate {
    int year = 0;
    int month = 0;
    int day = 0;
    bool operator==(const CivilDate&) const = default;
};

// The local calendar date of a time (seconds since 1970, UTC).
CivilDate LocalDateOf(int64_t time);
// Calendar days from `from` to `to` (negative when `to` is earlier): a
// week that holds a change of the clocks still has seven.
long CalendarDaysBetween(const CivilDate& from, const CivilDate& to);

// The backup folder for a chosen or typed path: it ends in exactly one
// "ZQ_CONFIG" component. A path without it gets it appended; in a path
// with it, the component holding its first occurrence and everything after
// are replaced by "ZQ_CONFIG". Empty stays empty.
std::string BackupFolderFor(const std::string& path);

// Starts the companion programs.
class CompanionStarter {
public:
    virtual ~CompanionStarter() = default;
    // The full path a program would be started from.
    virtual std::string PathOf(const std::string& program) = 0;
    virtual bool Exists(const std::string& program) = 0;
    // False with the reason when it did not start.
    virtual bool Start(const std::string& program, const std::vector<std::string>& args,
                       std::string& error) = 0;
};

// The programs of one folder, started by argument vector.
class FolderStarter final : public CompanionStarter {
public:
    explicit FolderStarter(std::string folder) : folder_(std::move(folder)) {}
    std::string PathOf(const std::string& program) override;
    bool Exists(const std::string& program) override;
    bool Start(const std::string& program, const std::vector<std::string>& args,
               std::string& error) override;

private:
    std::string folder_;
};

struct BackupCheck {
    bool enabled = false;
    bool due = false;
    long daysSince = 0;
    long period = kDefaultBackupDays;
    CivilDate lastRun;
};

struct PeriodicPlan {
    bool upgrade = false; // "upgrade 1"
    bool plugins = false; // "upgrade 2"
    BackupCheck backup;   // "BackUp 1" when due
};

// What a check at `now` does, from the stored settings.
PeriodicPlan PlanPeriodicChecks(int64_t now);
// Does it: starts what is due and exists, and stores today as the last
// backup run when one was due (also when the tool is missing).
PeriodicPlan RunPeriodicChecks(CompanionStarter& starter, int64_t now);

// The shell's periodic checks. The shell asks every minute; the checks run
// at the first ask and then whenever 12 hours of the wall clock have passed
// (a timer does not count the time the machine slept), or the clock was set
// back before the last run.
class CompanionChecks final : public PeriodicChecks {
public:
    static constexpr int64_t kIntervalSeconds = 12 * 3600;
    CompanionChecks(CompanionStarter& starter, std::function<int64_t()> wallNow);
    void Run() override;
    int Runs() const { return runs_; }

private:
    CompanionStarter& starter_;
    std::function<int64_t()> wallNow_;
    std::optional<int64_t> lastRun_;
    int runs_ = 0;
};

int64_t WallSecondsNow();

} // namespace mornbell
