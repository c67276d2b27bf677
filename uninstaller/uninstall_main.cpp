// mornbell_uninstall: removes one installation of Mornbell of the user who
// runs it. With --unattended it works from the command line and loads no
// window toolkit, so that it starts as fast as a shell tool; without, it
// hands over to its window program beside it.
#include "common/own_lines.h"
#include "installer/setup_steps.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "uninstaller/english_texts.h"
#include "uninstaller/uninstall_flow.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

using namespace mornbell;
using namespace mornbell::uninstaller;

namespace {

int RunWindows(char** argv) {
    std::string window = platform::GetProgramFolder() + installer::kUninstallWindowName;
    argv[0] = window.data();
    execv(window.c_str(), argv);
    std::fprintf(stderr, "mornbell_uninstall: cannot start %s: %s\n", window.c_str(),
                 std::strerror(errno));
    std::fputs(kUninstallUsage, stderr);
    return 1;
}

int RunUnattended(const UninstallOptions& o) {
    UninstallTell tell = [](const std::string& text, const std::string&, int) {
        std::fprintf(stderr, "mornbell_uninstall: %s\n", text.c_str());
    };
    if (!LoadUninstallLanguage(EnglishTexts(), tell)) {
        return 1;
    }
    RemovalRequest request;
    if (!PrepareRemoval(o, tell, request)) {
        return 1;
    }
    if (!EndRunningCopy()) {
        tell(OwnText(kLineStillRunning), "", 16);
        return 1;
    }
    RemovalReport report = RemoveInstallation(request, [](const std::string& line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
    });
    if (!ReportRemoval(report, tell)) {
        return 1;
    }
    RemoveSharedPrograms(report, request.shared);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    UninstallOptions o;
    if (!ParseUninstallArgs(argc, argv, o)) {
        std::fputs(kUninstallUsage, stderr);
        return 2;
    }
    if (!o.unattended) {
        return RunWindows(argv);
    }
    platform::ConfigureSettingsStore();
    return RunUnattended(o);
}
