// mornbell_uninstall: removes one installation of Mornbell of the user who
// runs it, through its pages or, with --unattended, from the command line.
#include "common/atomic_file.h"
#include "common/language_table.h"
#include "common/own_lines.h"
#include "common/settings_key.h"
#include "installer/folder_rules.h"
#include "installer/install_list.h"
#include "installer/ui/backdrop.h"
#include "platform/paths.h"
#include "platform/single_instance.h"
#include "platform/ui/message_box.h"
#include "uninstaller/removal.h"
#include "uninstaller/ui/uninstall_dialogs.h"

#include <QApplication>
#include <QFile>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

using namespace mornbell;
using namespace mornbell::uninstaller;

namespace {

constexpr const char* kUsage =
    "usage: mornbell_uninstall [--unattended [--keep-data] [--target DIR]]\n"
    "  exit status: 0 removed, 1 failed or left files, 2 bad arguments\n";

// keepData and target come with unattended only; main refuses them otherwise.
struct Options {
    bool unattended = false;
    bool keepData = false;
    std::string target;
};

// The user's language file, else the English one carried inside. False
// when the stored name is too short to be one (the loader has said so).
bool LoadLanguage(bool unattended) {
    CSettingsKey root;
    std::string path;
    if (root.Open(Hive::CurrentUser, kSettingsRoot)) {
        path = root.Text("szLanguagePath");
    }
    root.Close();
    if (!path.empty()) {
        LanguageLoadHooks hooks;
        hooks.helperVariant = true;
        hooks.sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
        // No window of the program exists yet at this point, so the box gets no parent.
        hooks.message = [unattended](const std::string& text, const std::string& caption) {
            if (unattended) {
                std::fprintf(stderr, "mornbell_uninstall: %s\n", text.c_str());
            } else {
                platform::ShowMessageBox(text, caption, 16);
            }
        };
        if (ProcessLanguageTable().Load(path, hooks) == LanguageLoadResult::Loaded) {
            return true;
        }
        // Loading is tried first, whatever the length. After a failure a path of 1 to 4 characters
        // ends the run, while one of 5 or more falls through to the English texts, as does an
        // empty one.
        if (path.size() < 5) {
            return false;
        }
    }
    QFile english(":/uninstall/English.lan");
    if (english.open(QIODevice::ReadOnly)) {
        QByteArray b = english.readAll();
        ProcessLanguageTable().LoadBytes(
            std::string_view(b.constData(), static_cast<size_t>(b.size())));
    }
    return true;
}

// Ends a running copy of the tray program over its socket; false when it
// still runs after the wait.
bool EndRunningCopy() {
    if (!platform::InstanceLockHeld()) {
        return true;
    }
    std::string error;
    // The outcome of the request is not looked at: the lock alone tells whether the copy has gone.
    platform::SendQuitRequest(error);
    // 150 checks with 100 ms after each give the copy about 15 seconds to quit; the loop ends
    // early as soon as the lock is free.
    for (int i = 0; i < 150; ++i) {
        if (!platform::InstanceLockHeld()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The shared program goes last, once nothing runs it any more but this
// process (which keeps its image).
void RemoveSelf(const RemovalReport& report, const std::string& shared) {
    if (!report.last || report.uninstaller.empty()) {
        return;
    }
    unlink(report.uninstaller.c_str());
    // rmdir takes only an empty folder, so anything else kept there stays, and the folder with it.
    rmdir(shared.c_str());
}

// One entry per line; when nothing is listed the report's error text stands in, so that the
// message still has a reason to show.
std::string LeftList(const RemovalReport& r) {
    std::string list;
    for (const std::string& l : r.left) {
        list += l + "\n";
    }
    return list.empty() ? r.error : list;
}

// The order matters: the language comes first because later messages take their texts from it, the
// folder is checked before any page opens, and the running copy is ended only after the user has
// agreed. Each failure returns 1 before the next step starts.
int Run(const Options& o) {
    if (!LoadLanguage(o.unattended)) {
        return 1;
    }
    std::string current;
    CSettingsKey root;
    bool hasRoot = root.Open(Hive::CurrentUser, kSettingsRoot) != 0;
    if (hasRoot) {
        current = root.Text("PATH");
    }
    root.Close();
    std::unique_ptr<installer::ProductBackdrop> backdrop;
    if (!o.unattended) {
        backdrop = std::make_unique<installer::ProductBackdrop>(
            QString::fromStdString(OwnText(kLineUninstallTitle)));
        backdrop->showMaximized();
    }
    // Unattended runs drop the caption and the icon and write to stderr, which keeps stdout for
    // the removal's own lines.
    auto tell = [&](const std::string& text, const std::string& caption, int icon) {
        if (o.unattended) {
            std::fprintf(stderr, "mornbell_uninstall: %s\n", text.c_str());
        } else {
            platform::ShowMessageBox(text, caption, icon, backdrop.get());
        }
    };
    // A missing settings root stops the run only when no target was given, since PATH is then the
    // sole source of the folder.
    if (!hasRoot && o.target.empty()) {
        tell(OwnText(kLineNoSettingsHere), OwnText(kLineUninstallCaption), 48);
        return 1;
    }
    std::string folder = o.target.empty() ? current : o.target;
    RemovalRequest request;
    request.folder = folder;
    // Decides whether the settings go too. With PATH /home/u/new and --target /home/u/old it is
    // false, and the settings of the newer installation stay. An empty PATH matches no folder.
    request.current = !current.empty() && installer::SameFolder(folder, current);
    request.keepData = o.keepData;
    request.home = platform::HomeFolder();
    request.shared = platform::SharedFolder();
    request.autostart = platform::AutostartFolder();

    std::string problem = installer::RemovalFolderProblem(folder, request.home);
    if (!problem.empty()) {
        tell(OwnText(kLineInvalidRemovePath, {problem}), Lang(45), 16);
        tell(OwnText(kLinePathSetting, {current}), Lang(45), 16);
        return 1;
    }
    if (!o.unattended) {
        std::vector<std::string> listed;
        std::string error;
        // Neither the result nor the error is used, because the list is only displayed; if it
        // stays empty, the page shows the folder itself.
        installer::InstallListFile(request.shared + "/" + installer::kInstallListName)
            .Read(listed, error);
        ChoicePage choice(listed, folder, backdrop.get());
        // Leaving here or at the question below comes before the running copy is asked to quit, so
        // nothing has changed yet.
        if (choice.exec() != QDialog::Accepted) {
            return 0;
        }
        request.keepData = choice.KeepData();
        if (!platform::AskYesNo(Lang(381), OwnText(kLineUninstallStep, {"2"}), backdrop.get())) {
            return 0;
        }
    }
    if (!EndRunningCopy()) {
        tell(OwnText(kLineStillRunning), Lang(45), 16);
        return 1;
    }
    RemovalReport report;
    if (o.unattended) {
        report = RemoveInstallation(
            request, [](const std::string& line) { std::printf("%s\n", line.c_str()); });
    } else {
        // The report is copied out while the page still exists; its destructor runs at the end of
        // this block.
        ProgressPage progress(request, backdrop.get());
        progress.exec();
        report = progress.Report();
    }
    // Tested before `complete`: a refused removal is not complete either, and would otherwise be
    // reported as one that left files.
    if (report.refused) {
        tell(OwnText(kLineInvalidRemovePath, {report.error}), Lang(45), 16);
        return 1;
    }
    if (!report.complete) {
        tell(OwnText(kLineRemovalIncomplete, {LeftList(report)}), Lang(45), 48);
        return 1;
    }
    if (!o.unattended) {
        tell(Lang(report.last ? 382 : 383), OwnText(kLineUninstallCaption), 64);
    }
    // Reached only after a complete removal, so a run that left files keeps the uninstaller for
    // another try.
    RemoveSelf(report, request.shared);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--unattended") {
            o.unattended = true;
        } else if (a == "--keep-data") {
            o.keepData = true;
        } else if (a == "--target" && i + 1 < argc && argv[i + 1][0] != '\0') {
            o.target = argv[++i];
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    // Checked after the loop, so the options may come in any order; --keep-data alone gives status
    // 2.
    if (!o.unattended && (o.keepData || !o.target.empty())) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Must precede Run, which opens the settings root for both the language path and PATH.
    platform::ConfigureSettingsStore();
    if (o.unattended) {
        // A core application needs no display, so an unattended run also works from a plain shell.
        QCoreApplication app(argc, argv);
        return Run(o);
    }
    QApplication app(argc, argv);
    app.setApplicationName("mornbell_uninstall");
    return Run(o);
}
