#include "reminders/task.h"

#include "common/archive.h"
#include "common/atomic_file.h"
#include "common/path_case.h"

#include <dirent.h>
#include <strings.h>

#include <cstring>

namespace mornbell {

bool DecodeTask(std::string_view bytes, CTask& t) {
    ArchiveReader in(bytes);
    return in.I32(t.m_nUnused) && in.I32(t.m_bTaskDone) && in.I32(t.m_bHasDueDate) &&
           in.I32(t.m_nTaskPriority) && in.Text(t.m_strTaskMemo) && in.Text(t.m_strTaskTitle) &&
           in.Time(t.m_tDue);
}

bool LoadTask(const std::string& path, CTask& task) {
    std::string bytes;
    return ReadWholeFile(path, bytes, 16u << 20) && DecodeTask(bytes, task);
}

std::string TaskFolderFor(const std::string& installFolder) {
    return ResolvePath(installFolder, "Plugins/Chores_plugin_") + "/";
}

std::vector<std::string> ListTaskFiles(const std::string& folder) {
    std::vector<std::string> paths;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return paths;
    }
    while (dirent* e = readdir(dir)) {
        size_t n = std::strlen(e->d_name);
        if (n > 5 && strcasecmp(e->d_name + n - 5, ".task") == 0) {
            std::string path = JoinPath(folder, e->d_name);
            if (FileExists(path)) {
                paths.push_back(std::move(path));
            }
        }
    }
    closedir(dir);
    return paths;
}

} // namespace mornbell
