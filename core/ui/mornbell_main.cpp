/*
 * Runs the program from start to end. After the settings, the language hooks and the start-up
 * sequence, it builds the main window with its five fixed pages, then the tray icons, and connects
 * the requests of a second start and the quit signals to the event loop. Only then is the window
 * initialised and the mail check thread started. When the loop ends, the parts are taken down in a
 * fixed order: request notifier, tray, workers, window, fonts and last the single-instance hold.
 */
#include "common/app_state.h"
#include "common/boot_log.h"
#include "common/language_table.h"
#include "common/number_text.h"
#include "common/settings_key.h"
#include "common/ui/confirm_dialog.h"
#include "common/ui/qt_ui_bridge.h"
#include "core/icon_table.h"
#include "core/startup_sequence.h"
#include "core/ui/app_hooks.h"
#include "core/ui/app_icons.h"
#include "core/ui/mail_check_host.h"
#include "core/ui/property_application.h"
#include "core/ui/qt_startup_host.h"
#include "core/ui/setup_page_window.h"
#include "core/ui/title_fonts.h"
#include "core/ui/tray_icons.h"
#include "mail/ui/email_page.h"
#include "notify/balloon_queue.h"
#include "platform/paths.h"
#include "platform/quit_signals.h"
#include "platform/secret_key_file.h"
#include "reminders/ui/reminder_pp.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QStyle>
#include <QSystemTrayIcon>

using namespace mornbell;

namespace {

void Step(const char* text) {
    BootLogStep(text, true, false);
}

QWidget* EmptyPage(const char* name) {
    auto* page = new QWidget;
    page->setObjectName(name);
    return page;
}

// Without a tray the window stays open; the user hears why once per run (and
// may tick the box never to hear it again).
void TellNoTray(QWidget* window) {
    ConfirmSetup s;
    s.valueName = "DONT_SHOW_no_system_tray";
    s.message = "No system tray was found on this desktop, so Mornbell keeps its window open "
                "instead of hiding it there.";
    s.title = Lang(404);
    s.iconKind = kIconInformation;
    s.buttonSet = kButtonsOk;
    // The test comes before the box is made, so a user who ticked it away gets no window at all.
    if (ConfirmationSuppressed(s)) {
        return;
    }
    // The box lives on the heap and deletes itself on closing, because this function returns while
    // it is still open and the start goes on behind it.
    auto* box = new CConfirmDialog(s, window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName("Mornbell");
    // The window spends much of its time hidden in the tray. With Qt's default, closing the last
    // visible window, even a small box, could end the program.
    app.setQuitOnLastWindowClosed(false);
    platform::ConfigureSettingsStore();
    platform::ConfigureSecretKey();
    InstallLanguageHooks();

    QtStartupHost host(platform::MakeSingleInstance());
    StartupState state;
    // An outcome other than Run ends the program here, before a window, tray icon or thread
    // exists, so there is nothing to take down.
    if (RunStartup(host, state) != StartupOutcome::Run) {
        return 0;
    }

    Step("Socket init...");
    CreateTitleFonts();

    Step("Creating tabs...");
    auto window = std::make_unique<CPropertyAPPLICATION>(QString::fromStdString(state.windowTitle));
    struct BuiltIn {
        const char* name;
        int captionLine;
        int icon; // 0: the style's information icon
    };
    // The order is a contract: the position becomes the tab index. Reminders must stay 0 and mail
    // 1, which the mail check uses by number, and the five entries fill 0 to 4, since
    // kFirstPluginTab is 5.
    const BuiltIn pages[] = {{"CReminderPP", 24, kIconTabReminders},
                             {"CEmailPP", 23, kIconTabMail},
                             {"CPopupKillerPP", 220, kIconTabPopupKiller},
                             {"CAboutPP", 85, 0},
                             {"CSetupPP", 86, kIconTabConfiguration}};
    std::vector<QWidget*> built;
    for (const BuiltIn& p : pages) {
        // Wrapped in a string_view so that == compares the characters; on two plain char pointers
        // it would compare addresses.
        const std::string_view name = p.name;
        if (name == "CReminderPP") {
            built.push_back(CreateReminderPage());
        } else if (name == "CEmailPP") {
            built.push_back(
                new mail::CEmailPP(state.programFolder, platform::PrivateRuntimeFolder() + "/mail"));
        } else {
            built.push_back(EmptyPage(p.name));
        }
    }
    Step("Adding tabs...");
    // built has one widget for each entry of pages, in the same order, so one index serves both.
    for (size_t i = 0; i < built.size(); ++i) {
        QIcon icon = pages[i].icon
                         ? ProductIcon(pages[i].icon)
                         : window->style()->standardIcon(QStyle::SP_MessageBoxInformation);
        window->AddPage(built[i], QString::fromStdString(Lang(pages[i].captionLine)), icon);
    }

    Step("Seeking for plugins...");
    Step("Adding plugins to tabs...");
    Step("Starting backgrond activity of plugins...");

    CSettingsKey root;
    root.Open(Hive::CurrentUser, kSettingsRoot);
    window->SetMultilineTabs(root.Number("APPLICATION_USE_MULTILINE_TABS") != 0);

    auto* tray = new CTrayIcons(window.get());
    tray->AddPrincipal();
    QObject::connect(window.get(), &CPropertyAPPLICATION::exitConfirmed, tray,
                     &CTrayIcons::SetShuttingDown);
    Hooks().openSetupPage = [w = window.get()](int page) { OpenSetupPageWindow(page, w); };

    // A second start asks this copy to show itself, on the reminders tab;
    // the user's own programs may also queue a balloon or say that they
    // changed the reminder files.
    QSocketNotifier* notifier = nullptr;
    // A negative descriptor means there is nothing to listen on, and notifier then stays null.
    if (host.Instance().RequestFd() >= 0) {
        notifier = new QSocketNotifier(host.Instance().RequestFd(), QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, window.get(), [&, tray] {
            platform::SingleInstance::Requests requests = host.Instance().TakeRequests();
            // One wake-up can bring several requests. Three waiting shows still cause a single
            // call, and so do three refreshes, while each balloon below is queued by itself.
            if (requests.shows > 0) {
                tray->MailLeftClick(true);
            }
            if (requests.refreshes > 0) {
                Hooks().remindersChanged();
            }
            for (const platform::BalloonNotice& n : requests.balloons) {
                // A notice without a title of its own goes out under the product's title.
                QueueBalloon(n.title.empty() ? g_productTitle : n.title, n.text, false, {0, 0},
                             n.durationMs, kBalloonIconInformation,
                             kBalloonShowCloseButton | kBalloonTopmost);
            }
        });
    }

    // Log-out and the like end the program through the normal shutdown.
    int quitFd = platform::InstallQuitSignals();
    if (quitFd >= 0) {
        auto* quit = new QSocketNotifier(quitFd, QSocketNotifier::Read, &app);
        QObject::connect(quit, &QSocketNotifier::activated, &app, [quitFd] {
            // exit(), not quit(): quit() first asks every window to close,
            // and the main window's close box only hides it.
            if (platform::TakeQuitSignal(quitFd)) {
                QCoreApplication::exit(0);
            }
        });
    }

    Step("Starting main app...");
    QObject::connect(window.get(), &CPropertyAPPLICATION::closed, &app,
                     [] { QCoreApplication::exit(0); });
    CPropertyAPPLICATION::InitOptions init;
    // Asked once and passed on: the window minimises instead of hiding when there is no tray, and
    // the same answer decides about the notice below.
    init.trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    init.helpFile = state.helpFile;
    window->Initialise(init);
    QtUiBridge mailBridge(window.get());
    // The thread comes after Initialise, so it does not run before the window has settled whether
    // it is shown or hidden.
    StartMailCheckThread(window.get(), tray, mailBridge, state.programFolder);
    tray->UpdateTrayIcon(false);
    if (!init.trayAvailable) {
        TellNoTray(window.get());
    }
    app.exec();

    // Shutdown: stop the workers within their limits, then the rest.
    delete notifier;
    // The request notifier is deleted before this because its handler uses both the tray and the
    // host. Deleting it is harmless when it was never made, as it is then null.
    tray->RemoveAll();
    // An open box of the mail check must not hold up its thread's end.
    mailBridge.BeginShutdown();
    // StopWorkers sets this flag too, but it must be up before the wake-up call; otherwise the
    // mail check could wake, find no reason to stop and go back to waiting.
    g_stopThreads = 1;
    mail::WakeMailCheck();
    // Called here and not left to the window's destructor at the end of main: mailBridge is
    // declared after the window and would be destroyed first, while the mail thread still refers
    // to it.
    window->StopWorkers();
    window.reset();
    Step("Exit...");
    // The fonts go only after the window and its pages are destroyed.
    DeleteTitleFonts();
    LanguageLine(0, 2, nullptr);
    host.Instance().Release();
    return 0;
}
