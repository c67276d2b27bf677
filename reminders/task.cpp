/*
 * Finds the plug-in's task files and reads them: TaskFolderFor gives the folder, ListTaskFiles the
 * paths in it, and LoadTask turns one path into a CTask through DecodeTask.
 */
#include "reminders/task.h"

#include "common/archive.h"
#include "common/directory_listing.h"
#include "common/path_case.h"
#include "common/regular_file.h"

#include <strings.h>

namespace mornbell::reminders {

bool DecodeTask(std::string_view bytes, CTask& t) {
    ArchiveReader in(bytes);
    // The reads follow the record's field order and stop at the first that fails, so after a false
    // result the earlier fields may already hold new values.
    return in.I32(t.m_nUnused) && in.I32(t.m_bTaskDone) && in.I32(t.m_bHasDueDate) &&
           in.I32(t.m_nTaskPriority) && in.Text(t.m_strTaskMemo) && in.Text(t.m_strTaskTitle) &&
           in.Time(t.m_tDue);
}

bool LoadTask(const std::string& path, CTask& task) {
    std::string bytes;
    return ReadRegularFile(path, bytes, 16u << 20) && DecodeTask(bytes, task);
}

std::string TaskFolderFor(const std::string& installFolder) {
    return ResolvePath(installFolder, "Plugins/Chores_plugin_") + "/";
}

std::vector<std::string> ListTaskFiles(const std::string& folder) {
    std::vector<std::string> paths;
    for (const DirectoryEntry& e : ListDirectory(folder).entries) {
        size_t n = e.name.size();
        // With n > 5 the subtraction stays inside the name, and a file called just ".task" is
        // passed over.
        if (n > 5 && strcasecmp(e.name.c_str() + n - 5, ".task") == 0 &&
            e.kind == EntryKind::RegularFile) {
            paths.push_back(JoinPath(folder, e.name));
        }
    }
    return paths;
}

} // namespace mornbell::reminders
