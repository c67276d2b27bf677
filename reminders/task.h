#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mornbell::reminders {

// A task of the Chores plug-in; this program only reads them.
struct CTask {
    int32_t m_nUnused = 0;
    int32_t m_bTaskDone = 0;
    int32_t m_bHasDueDate = 0;
    int32_t m_nTaskPriority = 0;
    std::string m_strTaskMemo;
    std::string m_strTaskTitle;
    uint32_t m_tDue = 0;

    bool operator==(const CTask&) const = default;
};

// True when every field was there.
bool DecodeTask(std::string_view bytes, CTask& task);
// False when the file cannot be read or the record is incomplete.
bool LoadTask(const std::string& path, CTask& task);

// The plug-in's folder below the install folder (settings value PATH).
std::string TaskFolderFor(const std::string& installFolder);
// Every "*.task" file directly in `folder`.
std::vector<std::string> ListTaskFiles(const std::string& folder);

} // namespace mornbell::reminders
