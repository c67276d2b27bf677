#include "plugins/plugin_library.h"

#include "common/own_lines.h"
#include "plugins/plugin_text.h"

#include <dlfcn.h>
#include <unistd.h>

namespace mornbell::plugins {
namespace {

template <typename F> void Resolve(void* handle, const char* name, F& slot) {
    slot = reinterpret_cast<F>(dlsym(handle, name));
}

} // namespace

PluginLibrary OpenPluginLibrary(const std::string& path, uint32_t runningQt) {
    PluginLibrary library;
    library.path = path;
    InspectedPlugin inspected = InspectPluginFile(path, runningQt, true);
    library.note = inspected.note;
    if (inspected.problem != NoteProblem::None) {
        library.reason = DescribeNoteProblem(inspected, runningQt);
        return library;
    }
    // Through the open descriptor: a file swapped in after the check is not
    // what gets mapped. The descriptor stays open like the mapping, so that
    // its name is never reused for another library (the loader matches
    // loaded libraries by name).
    std::string byDescriptor = "/proc/self/fd/" + std::to_string(inspected.fd);
    dlerror();
    void* handle = dlopen(byDescriptor.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        close(inspected.fd);
        const char* error = dlerror();
        std::string text = error != nullptr ? error : "";
        // The loader names the descriptor; the user knows the file.
        if (size_t at = text.find(byDescriptor); at != std::string::npos) {
            text.replace(at, byDescriptor.size(), path);
        }
        library.reason = OwnText(kLinePluginNotLoaded, {CleanPluginResult(text.c_str(), 512)});
        return library;
    }
    library.handle = handle;
    PluginExports& e = library.exports;
    Resolve(handle, "MornbellSetHostPP", e.setHost);
    Resolve(handle, "OnGetYourNamePP", e.name);
    Resolve(handle, "OnGetYourIconPP", e.icon);
    Resolve(handle, "OnStartYourBackgroundActivityPP", e.startBackground);
    Resolve(handle, "OnResumeAllBackgroundActivityPP", e.resumeBackground);
    Resolve(handle, "OnPauseAllBackgroundActivityPP", e.pauseBackground);
    Resolve(handle, "OnExitPP", e.exit);
    Resolve(handle, "OnGetYourName_LineInTxtFile", e.nameLine);
    Resolve(handle, "OnGetYourShortName_LineInTxtFile", e.shortNameLine);
    Resolve(handle, "OnGetYour_Version", e.version);
    Resolve(handle, "CreatePP", e.create);
    Resolve(handle, "OnMovePP", e.move);
    Resolve(handle, "OnSetActivatePP", e.setActive);
    Resolve(handle, "OnKillActivatePP", e.killActive);
    Resolve(handle, "DoSomething_1PP", e.reserved[0]);
    Resolve(handle, "DoSomething_2PP", e.reserved[1]);
    Resolve(handle, "DoSomething_3PP", e.reserved[2]);
    return library;
}

} // namespace mornbell::plugins
