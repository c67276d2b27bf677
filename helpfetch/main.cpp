#include "common/language_table.h"
#include "common/root_values.h"
#include "common/settings_key.h"
#include "helpfetch/help_download.h"
#include "helpfetch/ui/help_fetch_window.h"
#include "platform/paths.h"
#include "platform/ui/message_box.h"

#include <QApplication>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

using namespace mornbell;
using namespace mornbell::helpfetch;

namespace {

// The language file's texts, or all four fallbacks together when the file
// is older than the progress lines.
HelpFetchTexts Texts(bool loaded, HelpSource& source) {
    HelpFetchTexts t;
    if (!loaded) {
        return t;
    }
    t.question = Lang(5);
    t.ok = Lang(50);
    t.cancel = Lang(51);
    std::string rate = ProcessLanguageTable().Count() >= 1097 ? Lang(1097) : std::string();
    if (rate.empty()) {
        source.connectingText = "Connecting to...";
        source.rateText = "Read %d bytes (%.1f Kb/s)";
        source.plainText = "Read %d bytes";
    } else {
        t.done = Lang(373);
    }
    return t;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName("manualfetch");
    platform::ConfigureSettingsStore();

    CSettingsKey root;
    if (!root.Open(Hive::CurrentUser, kSettingsRoot)) {
        return 0;
    }
    LanguageLoadHooks hooks;
    hooks.helperVariant = true;
    hooks.sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    hooks.message = [](const std::string& text, const std::string& caption) {
        platform::ShowMessageBox(text, caption, 16);
    };
    hooks.endProcess = [] { std::_Exit(0); };
    SetLanguageLoadHooks(std::move(hooks));
    std::string file = root.Text(kLanguagePathValue);
    bool loaded = false;
    // A file that is not there leaves the built-in texts; one that is there
    // but cannot be opened is retried by the loader.
    if (!file.empty() && std::ifstream(file, std::ios::binary)) {
        LanguageLine(0, 1, file.c_str());
        loaded = ProcessLanguageTable().Count() > 0;
    }
    if (root.Number("SELECTED_LAN") != kPolish) {
        return 0;
    }
    HelpSource source = ReadHelpSource();
    HelpFetchTexts texts = Texts(loaded, source);
    // The texts are copied; the table is not needed any more.
    LanguageLine(0, 2, nullptr);
    CHelpFetchWindow window(source, root.Text(kInstallFolderValue), texts);
    window.show();
    window.exec();
    return 0;
}
