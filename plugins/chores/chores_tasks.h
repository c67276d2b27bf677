#pragma once

#include "reminders/task.h"

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace mornbell::chores {

using reminders::CTask;

// The byte layout that reminders::DecodeTask reads.
std::string EncodeTask(const CTask& task);

struct TaskFile {
    std::string path;
    CTask task;
};

// Every task file of the folder that reads whole: the undone ones first,
// then by due date (undated last), then by priority (highest first).
std::vector<TaskFile> LoadTasks(const std::string& folder);

// Writes a new task as NNNNNN.task with the lowest free number; never
// replaces a file. Returns the path, or empty with `error` set.
std::string SaveNewTask(const std::string& folder, const CTask& task, std::string* error);
// Replaces an existing task file atomically: a reader sees the old or the
// new record, never a part.
bool SaveTask(const std::string& path, const CTask& task, std::string* error);
bool DeleteTask(const std::string& path);

// Not done, with a due date before `now`.
bool IsOverdue(const CTask& task, int64_t now);

// Says each overdue task once per run: a task is named again only when its
// due date changed.
class OverdueAnnouncer {
public:
    std::vector<TaskFile> Take(const std::vector<TaskFile>& tasks, int64_t now);

private:
    std::set<std::pair<std::string, uint32_t>> announced_;
};

} // namespace mornbell::chores
