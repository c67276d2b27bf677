// Shows one of the killer's widgets in a window of its own on the real
// display, for the capture test and for looking at them:
//   killer_pages_window tab|browsers|more
// Prints "area X Y W H" (the capture area on the screen) for the browsers
// page, "class NAME" after each capture, and stores the page on stdin EOF.
#include "common/language_table.h"
#include "common/settings_key.h"
#include "platform/foreign_windows.h"
#include "platform/paths.h"
#include "popupkiller/ui/popup_killer.h"
#include "popupkiller/ui/popup_killer_pp.h"
#include "popupkiller/ui/setup_browsers.h"
#include "popupkiller/ui/setup_killer_more.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace mornbell;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    platform::ConfigureSettingsStore();
    std::string which = argc > 1 ? argv[1] : "tab";
    std::string lan;
    CSettingsKey::ReadStringOnce("szLanguagePath", lan, kSettingsRoot);
    if (!lan.empty()) {
        LanguageLine(0, 1, lan.c_str());
    }
    ImmediateUiBridge bridge;
    popupkiller::PopupKiller killer(
        platform::DetectDisplayKind(), [] { return platform::OpenForeignWindows(); }, bridge);
    QWidget* shown = nullptr;
    setup_pages::SetupPage* page = nullptr;
    if (which == "browsers") {
        auto* b = new popupkiller::CSetupBrowsers(nullptr, killer);
        QObject::connect(b, &setup_pages::SetupPage::changed, [b] {
            std::printf("class %s\n", b->CapturedClass().c_str());
            std::fflush(stdout);
        });
        page = b;
        shown = b;
    } else if (which == "more") {
        page = new popupkiller::CSetupKillerMore(nullptr, killer);
        shown = page;
    } else {
        shown = new popupkiller::CPopupKillerPP(killer, nullptr);
    }
    shown->setWindowTitle("Mornbell killer " + QString::fromStdString(which));
    shown->resize(640, 520);
    shown->move(0, 0);
    shown->show();
    QTimer::singleShot(500, [shown, which] {
        if (which == "browsers") {
            auto* b = static_cast<popupkiller::CSetupBrowsers*>(shown);
            QWidget* a = b->CaptureArea();
            QPoint p = a->mapToGlobal(QPoint(0, 0));
            std::printf("area %d %d %d %d\n", p.x(), p.y(), a->width(), a->height());
        } else {
            std::printf("shown\n");
        }
        // Offscreen there is no screen to photograph: the window draws itself.
        if (const char* grab = std::getenv("MORNBELL_GRAB")) {
            shown->grab().save(grab);
        }
        std::fflush(stdout);
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            if (page) {
                page->Store();
            }
            app.quit();
        }
    });
    int rc = app.exec();
    delete shown;
    return rc;
}
