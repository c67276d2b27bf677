// mornbell_uninstall_window: the pages of mornbell_uninstall, which starts
// it when it is run without --unattended.
#include "common/language_table.h"
#include "common/own_lines.h"
#include "installer/install_list.h"
#include "installer/ui/backdrop.h"
#include "platform/paths.h"
#include "platform/ui/message_box.h"
#include "uninstaller/english_texts.h"
#include "uninstaller/ui/uninstall_dialogs.h"
#include "uninstaller/uninstall_flow.h"

#include <QApplication>
#include <QScreen>

#include <cstdio>
#include <memory>

using namespace mornbell;
using namespace mornbell::uninstaller;

namespace {

int Run() {
    // Declared before `tell`, which holds it by reference: messages from loading the language come
    // while it is still null and get no parent, later ones appear over the backdrop.
    std::unique_ptr<installer::ProductBackdrop> backdrop;
    UninstallTell tell = [&backdrop](const std::string& text, const std::string& caption,
                                     int icon) {
        platform::ShowMessageBox(text, caption, icon, backdrop.get());
    };
    if (!LoadUninstallLanguage(EnglishTexts(), tell)) {
        return 1;
    }
    backdrop = std::make_unique<installer::ProductBackdrop>(
        QString::fromStdString(OwnText(kLineUninstallTitle)));
    backdrop->showMaximized();
    RemovalRequest request;
    // Default options name no target, so the folder is PATH and a missing settings root ends the
    // run.
    if (!PrepareRemoval(UninstallOptions{}, tell, request)) {
        return 1;
    }
    std::vector<std::string> listed;
    std::string error;
    installer::InstallListFile(request.shared + "/" + installer::kInstallListName)
        .Read(listed, error);
    ChoicePage choice(listed, request.folder, backdrop.get());
    // The backdrop is still being maximised: centred on it now, the page
    // would sit in its corner over the title.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // The page's own centre is subtracted to get its top left corner: a 560 by 360 page on a
        // free area of 1920 by 1040 at 0,0 goes to 959-279, 519-179, that is 680,340.
        choice.move(screen->availableGeometry().center() - choice.rect().center());
    }
    if (choice.exec() != QDialog::Accepted) {
        return 0;
    }
    request.keepData = choice.KeepData();
    if (!platform::AskYesNo(Lang(381), OwnText(kLineUninstallStep, {"2"}), backdrop.get())) {
        return 0;
    }
    // Only after the yes, so that a user who cancels keeps the tray program running.
    if (!EndRunningCopy()) {
        tell(OwnText(kLineStillRunning), Lang(45), 16);
        return 1;
    }
    ProgressPage progress(request, backdrop.get());
    progress.exec();
    // A reference is enough, as `progress` lives until Run returns.
    const RemovalReport& report = progress.Report();
    if (!ReportRemoval(report, tell)) {
        return 1;
    }
    tell(Lang(report.last ? 382 : 383), OwnText(kLineUninstallCaption), 64);
    // Comes after the closing message and only when the removal was complete.
    RemoveSharedPrograms(report, request.shared);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The program that starts this one passes on no options, so an argument here was typed by hand
    // and is refused rather than ignored.
    if (argc > 1) {
        std::fputs(kUninstallUsage, stderr);
        return 2;
    }
    platform::ConfigureSettingsStore();
    QApplication app(argc, argv);
    app.setApplicationName("mornbell_uninstall");
    return Run();
}
