#include "app/program.h"
#include "common/app_state.h"
#include "common/boot_log.h"
#include "common/language_table.h"
#include "common/own_lines.h"
#include "common/ui/box_sound.h"
#include "common/ui/confirm_dialog.h"
#include "common/ui/title_fonts.h"
#include "common/ui/toolkit_language.h"
#include "core/startup_sequence.h"
#include "core/ui/property_application.h"
#include "core/ui/qt_startup_host.h"
#include "notify/balloon_queue.h"
#include "platform/paths.h"
#include "platform/quit_signals.h"
#include "platform/secret_key_file.h"
#include "platform/sound.h"
#include "platform/ui/qt_tray.h"

#include <QApplication>
#include <QSocketNotifier>

using namespace mornbell;

namespace {

// Without a tray the window stays open; the user hears why once per run (and
// may tick the box never to hear it again).
void TellNoTray(QWidget* window) {
    ConfirmSetup s;
    s.valueName = "DONT_SHOW_no_system_tray";
    s.message = OwnText(kLineNoTrayNotice);
    s.title = Lang(404);
    s.iconKind = kIconInformation;
    s.buttonSet = kButtonsOk;
    if (ConfirmationSuppressed(s)) {
        return;
    }
    auto* box = new CConfirmDialog(s, window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName("Mornbell");
    app.setQuitOnLastWindowClosed(false);
    platform::ConfigureSettingsStore();
    platform::ConfigureSecretKey();
    InstallLanguageHooks();
    InstallAccessibleNames();
    SetBoxSound([](int iconKind) {
        platform::ProcessSound().PlayEvent(platform::SoundForIconKind(iconKind));
    });

    QtStartupHost host(platform::MakeSingleInstance());
    StartupState state;
    if (RunStartup(host, state) != StartupOutcome::Run) {
        return 0;
    }

    BootLogStep("Socket init...", true, false);
    CreateTitleFonts();

    platform::QtTray tray;
    app::ProgramSetup setup;
    setup.windowTitle = state.windowTitle;
    setup.programFolder = state.programFolder;
    setup.privateFolder = platform::PrivateRuntimeFolder() + "/mail";
    setup.helpFile = state.helpFile;
    setup.reminderFolders = reminders::ReminderFolders::Current();
    setup.trayAvailable = tray.Available();
    auto program = std::make_unique<app::Program>(std::move(setup), tray);

    // A second start asks this copy to show itself, on the reminders tab;
    // the user's own programs may also queue a balloon or say that they
    // changed the reminder files. The socket is read on a thread of its
    // own; only complete requests reach this one.
    QSocketNotifier* notifier = nullptr;
    host.Instance().SetBalloonRoom([] { return notify::ProcessBalloonQueue().Room(); });
    if (host.Instance().RequestFd() >= 0) {
        notifier = new QSocketNotifier(host.Instance().RequestFd(), QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&host, &program] {
            platform::SingleInstance::Requests r = host.Instance().TakeRequests();
            // The uninstaller ends the copy before it removes its files.
            if (r.quits > 0) {
                program->EndBySignal();
                QCoreApplication::exit(0);
                return;
            }
            program->Serve(r);
        });
    }

    // Log-out and the like end the program through the normal shutdown.
    int quitFd = platform::InstallQuitSignals();
    if (quitFd >= 0) {
        auto* quit = new QSocketNotifier(quitFd, QSocketNotifier::Read, &app);
        QObject::connect(quit, &QSocketNotifier::activated, &app, [quitFd, &program] {
            // exit(), not quit(): quit() first asks every window to close,
            // and the main window's close box only hides it.
            if (platform::TakeQuitSignal(quitFd)) {
                program->EndBySignal();
                QCoreApplication::exit(0);
            }
        });
    }

    QObject::connect(&program->Window(), &CPropertyAPPLICATION::closed, &app,
                     [] { QCoreApplication::exit(0); });
    program->Start();
    if (!tray.Available()) {
        TellNoTray(&program->Window());
    }
    app.exec();

    // Shutdown: stop the workers within their limits, then the rest.
    delete notifier;
    program.reset();
    BootLogStep("Exit...", true, false);
    DeleteTitleFonts();
    LanguageLine(0, 2, nullptr);
    host.Instance().Release();
    return 0;
}
