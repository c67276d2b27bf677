// setup: installs Mornbell for the user who runs it, through five pages or,
// with --unattended, from the command line.
#include "common/language_table.h"
#include "common/own_lines.h"
#include "installer/install_settings.h"
#include "installer/setup_steps.h"
#include "installer/ui/backdrop.h"
#include "installer/ui/payload.h"
#include "installer/ui/setup_dialogs.h"
#include "platform/open_address.h"
#include "platform/paths.h"
#include "platform/single_instance.h"
#include "platform/ui/message_box.h"

#include <QApplication>
#include <QProcess>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

using namespace mornbell;
using namespace mornbell::installer;

namespace {

// Printed to standard error by main when ParseOptions refuses the arguments.
constexpr const char* kUsage =
    "usage: setup [--unattended [--target DIR] [--language N] [--no-autostart] [--no-menu]\n"
    "              [--no-desktop] [--launch]]\n"
    "  exit status: 0 installed, 1 failed, 2 bad arguments\n";

// An empty target and language 0 mean that the option was not given; Unattended then falls back to
// the offered folder and the stored language.
struct Options {
    bool unattended = false;
    std::string target;
    int language = 0;
    FinishChoices finish;
    bool launch = false;
};

// 2 for bad arguments, else -1.
int ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the argument after the option and moves i past it, so that the loop does not read
        // it as an option: with "--target /x --launch" i goes from 1 to 2 here and the loop goes
        // on at 3. False when the option is the last argument.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--unattended") {
            o.unattended = true;
        } else if (a == "--target") {
            if (!value(o.target) || o.target.empty()) {
                return 2;
            }
        } else if (a == "--language") {
            char* end = nullptr;
            if (!value(v)) {
                return 2;
            }
            long n = std::strtol(v.c_str(), &end, 10);
            // An end still at the start means no digits, and a character left at end means
            // trailing text, so "" and "2x" are both refused. A number without a language is
            // refused too, because LanguageFileName uses the result of FindLanguage without a
            // test.
            if (end == v.c_str() || *end != '\0' || FindLanguage(static_cast<int>(n)) == nullptr) {
                return 2;
            }
            o.language = static_cast<int>(n);
        } else if (a == "--no-autostart") {
            o.finish.autostart = false;
        } else if (a == "--no-menu") {
            o.finish.menu = false;
        } else if (a == "--no-desktop") {
            o.finish.desktop = false;
        } else if (a == "--launch") {
            o.launch = true;
        } else {
            return 2;
        }
    }
    // In an interactive run the pages ask for folder, language and launch, so a value given here
    // would go unused; it counts as a bad argument instead.
    if (!o.unattended && (!o.target.empty() || o.language != 0 || o.launch)) {
        return 2;
    }
    return -1;
}

std::string LanguageFileName(int language) {
    return std::string("Languages/") + FindLanguage(language)->file;
}

// The chosen language's file, loaded from setup's own bytes.
bool LoadLanguage(int language) {
    std::string_view bytes = PayloadBytes(LanguageFileName(language));
    // Tested before the table is freed, so when the payload has no such file the language loaded
    // before stays in place.
    if (bytes.empty()) {
        return false;
    }
    ProcessLanguageTable().Free();
    ProcessLanguageTable().LoadBytes(bytes);
    return true;
}

// Carries no finish choices: Unattended adds them to the request, while Interactive calls
// RunFinishStep itself once the finish page is answered. Both have loaded the language before they
// come here for the two texts.
CopyRequest MakeRequest(const Payload& payload, const std::string& folder, int language) {
    CopyRequest r;
    r.folder = folder;
    r.language = language;
    r.version = PayloadVersion();
    r.files = payload.files;
    r.uninstaller = payload.uninstaller;
    r.icon = payload.icon;
    r.uninstallerSha256 = payload.uninstallerSha256;
    r.iconSha256 = payload.iconSha256;
    r.uninstallWindow = payload.uninstallWindow;
    r.uninstallWindowSha256 = payload.uninstallWindowSha256;
    r.preparingText = OwnText(kLineSetupPreparing);
    r.registryText = OwnText(kLineSetupRegistry);
    return r;
}

// Started detached, so that the programs outlive setup, with the install folder as their working
// directory. The downloader does not depend on `launch`.
void StartPrograms(const std::string& folder, bool launch) {
    if (launch) {
        QProcess::startDetached(QString::fromStdString(StarterProgram(folder)), {},
                                QString::fromStdString(folder));
    }
    // The help downloader, when this setup carries it.
    std::string fetch = folder + "/manualfetch";
    if (access(fetch.c_str(), X_OK) == 0) {
        QProcess::startDetached(QString::fromStdString(fetch), {}, QString::fromStdString(folder));
    }
}

// Runs the install without a page. Standard output gets the folder alone, after a successful copy,
// while messages go to standard error, so a script can read the folder from the output.
int Unattended(const Options& o) {
    int language = o.language != 0 ? o.language : StoredLanguage();
    if (!LoadLanguage(language)) {
        std::fprintf(stderr, "setup: this setup carries no %s\n", FindLanguage(language)->file);
        return 2;
    }
    std::string folder =
        o.target.empty() ? OfferedFolder(platform::DefaultInstallFolder()) : o.target;
    // A held instance lock does not stop the install: the message is printed, and the work goes on
    // after five seconds.
    if (platform::InstanceLockHeld()) {
        std::fprintf(stderr, "setup: %s\n", Lang(446).c_str());
        std::this_thread::sleep_for(std::chrono::seconds(5));
    }
    Payload payload = LoadPayload();
    SetupPlaces places = UserPlaces();
    CopyRequest request = MakeRequest(payload, folder, language);
    // With the choices in the request, the copy step also does the finish work and returns its
    // failures in finishErrors.
    request.finish = o.finish;
    CopyResult r = RunCopyStep(request, places, [](const std::string&, int) {});
    if (!r.ok) {
        std::fprintf(stderr, "setup: %s\n", OwnText(kLineSetupCopyFailed, {r.error}).c_str());
        return 1;
    }
    if (!r.migration.deletedPlugins.empty()) {
        std::fprintf(stderr, "setup: %s\n", OwnText(kLineSetupOldPlugins).c_str());
    }
    const std::vector<std::string>& errors = r.finishErrors;
    for (const std::string& e : errors) {
        std::fprintf(stderr, "setup: %s\n", e.c_str());
    }
    std::printf("%s\n", folder.c_str());
    if (o.launch) {
        StartPrograms(folder, true);
    }
    // Failed finish entries give status 1 even though the files are in place; by then the folder
    // has been printed and --launch carried out.
    return errors.empty() ? 0 : 1;
}

// Walks the pages as a small state machine: 1 language, 2 licence, 3 folder, and 4 ends the loop.
// The copy starts with CopyPage, after the loop, so cancelling one of the three returns 0 with
// nothing copied.
int Interactive() {
    ProductBackdrop backdrop(QString::fromStdString("Mornbell " + PayloadVersion()));
    backdrop.showMaximized();
    int language = StoredLanguage();
    std::string folder = OfferedFolder(platform::DefaultInstallFolder());
    SetupPlaces places = UserPlaces();
    Payload payload = LoadPayload();
    uint64_t bytes =
        payload.uninstaller.size() + payload.uninstallWindow.size() + payload.icon.size();
    for (const PayloadFile& f : payload.files) {
        bytes += f.bytes.size();
    }
    int page = 1;
    while (page < 4) {
        if (page == 1) {
            LanguagePage p(language, &backdrop);
            if (p.exec() != kPageOk) {
                return 0;
            }
            language = p.Language();
            if (!LoadLanguage(language)) {
                platform::ShowMessageBox("ERROR: Can't open language file", "ERROR", 16, &backdrop);
                return 1;
            }
            page = 2;
        } else if (page == 2) {
            std::string_view licence = language == 2 && !PayloadBytes("Licencja.txt").empty()
                                           ? PayloadBytes("Licencja.txt")
                                           : PayloadBytes("Licence.txt");
            LicencePage p(std::string(licence), &backdrop);
            int answer = p.exec();
            if (answer == kPageCancel) {
                return 0;
            }
            if (answer == kPageBack) {
                // Going back drops the table loaded on page 1, so the language page is built
                // without it; the next OK there loads the chosen one.
                ProcessLanguageTable().Free();
            }
            page = answer == kPageBack ? 1 : 3;
        } else {
            FolderPage p(folder, bytes, places.home, &backdrop);
            int answer = p.exec();
            if (answer == kPageCancel) {
                return 0;
            }
            // Kept for Back as well, so page 3 offers the user's folder again on return.
            folder = p.Folder();
            page = answer == kPageBack ? 2 : 4;
        }
    }
    CopyPage copy(MakeRequest(payload, folder, language), places, &backdrop);
    if (copy.exec() != kPageOk) {
        return 1;
    }
    FinishPage finish(!places.desktop.empty(), &backdrop);
    // The files are installed by now. Leaving this page otherwise than by OK skips the finish
    // step, the readme and the program start, and still returns 0.
    if (finish.exec() != kPageOk) {
        return 0;
    }
    std::vector<std::string> errors = RunFinishStep(folder, finish.Choices(), places);
    if (!errors.empty()) {
        std::string list;
        for (const std::string& e : errors) {
            list += e + "\n";
        }
        platform::ShowMessageBox(OwnText(kLineSetupEntriesFailed, {list}), Lang(46), 48, &backdrop);
    }
    if (finish.OpenReadme()) {
        platform::OpenWithDesktop(folder + "/Readme.txt");
    }
    StartPrograms(folder, finish.Launch());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (ParseOptions(argc, argv, options) == 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    platform::ConfigureSettingsStore();
    if (options.unattended) {
        // QCoreApplication needs no display, unlike the QApplication of the interactive run.
        QCoreApplication app(argc, argv);
        return Unattended(options);
    }
    QApplication app(argc, argv);
    app.setApplicationName("setup");
    return Interactive();
}
