#include "common/boot_log.h"
#include "common/language_table.h"
#include "common/number_text.h"
#include "common/settings_key.h"
#include "core/startup_sequence.h"
#include "core/ui/property_application.h"
#include "core/ui/qt_startup_host.h"
#include "core/ui/title_fonts.h"
#include "platform/paths.h"
#include "platform/quit_signals.h"

#include <QApplication>
#include <QSocketNotifier>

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

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName("Mornbell");
    app.setQuitOnLastWindowClosed(false);
    platform::ConfigureSettingsStore();
    InstallLanguageHooks();

    QtStartupHost host(platform::MakeSingleInstance());
    StartupState state;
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
    };
    const BuiltIn pages[] = {{"CReminderPP", 24},
                             {"CEmailPP", 23},
                             {"CPopupKillerPP", 220},
                             {"CAboutPP", 85},
                             {"CSetupPP", 86}};
    std::vector<QWidget*> built;
    for (const BuiltIn& p : pages) {
        built.push_back(EmptyPage(p.name));
    }
    Step("Adding tabs...");
    for (size_t i = 0; i < built.size(); ++i) {
        window->AddPage(built[i], QString::fromStdString(Lang(pages[i].captionLine)));
    }

    Step("Seeking for plugins...");
    Step("Adding plugins to tabs...");
    Step("Starting backgrond activity of plugins...");

    CSettingsKey root;
    root.Open(Hive::CurrentUser, kSettingsRoot);
    window->SetMultilineTabs(root.Number("APPLICATION_USE_MULTILINE_TABS") != 0);

    // A second start asks this copy to show itself, on the reminders tab.
    QSocketNotifier* notifier = nullptr;
    if (host.Instance().RequestFd() >= 0) {
        notifier = new QSocketNotifier(host.Instance().RequestFd(), QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, window.get(), [&] {
            if (host.Instance().TakeShowRequests() > 0) {
                window->ShowOnTab(0);
            }
        });
    }

    // Log-out and the like end the program through the normal shutdown.
    int quitFd = platform::InstallQuitSignals();
    if (quitFd >= 0) {
        auto* quit = new QSocketNotifier(quitFd, QSocketNotifier::Read, &app);
        QObject::connect(quit, &QSocketNotifier::activated, &app, [quitFd] {
            if (platform::TakeQuitSignal(quitFd)) {
                QApplication::quit();
            }
        });
    }

    Step("Starting main app...");
    QObject::connect(window.get(), &CPropertyAPPLICATION::closed, &app, &QApplication::quit);
    window->show();
    app.exec();

    // Shutdown: stop the workers within their limits, then the rest.
    delete notifier;
    window->StopWorkers();
    window.reset();
    Step("Exit...");
    DeleteTitleFonts();
    LanguageLine(0, 2, nullptr);
    host.Instance().Release();
    return 0;
}
