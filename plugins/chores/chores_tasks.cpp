/*
 * Keeps tasks as one file each in a folder and picks out the overdue ones. Both save functions
 * write the bytes of EncodeTask, and LoadTasks reads the folder back into a sorted list. The free
 * functions hold no state between calls; only OverdueAnnouncer remembers what it has named.
 */
#include "plugins/chores/chores_tasks.h"

#include "common/archive.h"
#include "common/atomic_file.h"
#include "common/path_case.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <tuple>

namespace mornbell::chores {

std::string EncodeTask(const CTask& t) {
    ArchiveWriter out;
    // The order of these calls is the file format, so a change here needs the same change in the
    // decoder.
    out.I32(t.m_nUnused);
    out.I32(t.m_bTaskDone);
    out.I32(t.m_bHasDueDate);
    out.I32(t.m_nTaskPriority);
    out.Text(t.m_strTaskMemo);
    out.Text(t.m_strTaskTitle);
    out.Time(t.m_tDue);
    return out.Bytes();
}

std::vector<TaskFile> LoadTasks(const std::string& folder) {
    std::vector<TaskFile> tasks;
    for (const std::string& path : reminders::ListTaskFiles(folder)) {
        TaskFile f{path, {}};
        if (reminders::LoadTask(path, f.task)) {
            tasks.push_back(std::move(f));
        }
    }
    std::sort(tasks.begin(), tasks.end(), [](const TaskFile& a, const TaskFile& b) {
        auto key = [](const TaskFile& f) {
            const CTask& t = f.task;
            // Tuples compare left to right and false sorts before true, so undone and dated tasks
            // lead. Priority is negated: 5 becomes -5 and precedes -2. The path settles ties.
            return std::make_tuple(t.m_bTaskDone != 0, t.m_bHasDueDate == 0,
                                   t.m_bHasDueDate != 0 ? t.m_tDue : 0u, -t.m_nTaskPriority,
                                   f.path);
        };
        return key(a) < key(b);
    });
    return tasks;
}

std::string SaveNewTask(const std::string& folder, const CTask& task, std::string* error) {
    if (!EnsureFolder(folder)) {
        if (error != nullptr) {
            *error = folder;
        }
        return {};
    }
    std::string bytes = EncodeTask(task);
    for (int n = 1; n < 1000000; ++n) {
        char name[32];
        std::snprintf(name, sizeof(name), "%06d.task", n);
        std::string path = JoinPath(folder, name);
        if (FileExists(path)) {
            continue;
        }
        bool exists = false;
        if (WriteNewFileAtomically(path, bytes, &exists, error)) {
            return path;
        }
        // When another writer took the name after FileExists, the next number is tried; any other
        // failure ends the search.
        if (!exists) {
            return {};
        }
    }
    if (error != nullptr) {
        *error = folder;
    }
    return {};
}

bool SaveTask(const std::string& path, const CTask& task, std::string* error) {
    return WriteFileAtomically(path, EncodeTask(task), error);
}

bool DeleteTask(const std::string& path) {
    return unlink(path.c_str()) == 0;
}

bool IsOverdue(const CTask& t, int64_t now) {
    // A task due exactly at `now` is not overdue yet.
    return t.m_bTaskDone == 0 && t.m_bHasDueDate != 0 && static_cast<int64_t>(t.m_tDue) < now;
}

std::vector<TaskFile> OverdueAnnouncer::Take(const std::vector<TaskFile>& tasks, int64_t now) {
    std::vector<TaskFile> fresh;
    for (const TaskFile& f : tasks) {
        // insert() reports true only for a new pair of path and due date; testing IsOverdue first
        // keeps other tasks out of the set.
        if (IsOverdue(f.task, now) && announced_.insert({f.path, f.task.m_tDue}).second) {
            fresh.push_back(f);
        }
    }
    return fresh;
}

} // namespace mornbell::chores
