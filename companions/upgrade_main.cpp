// upgrade: mode 1 compares the installed version with the version text the
// maker publishes, mode 2 the installed plug-ins with the plug-in catalogue;
// each tells of what is newer (a balloon of the running tray program, or a
// window) and otherwise ends quietly. Without a mode it always says what it
// found for both. It downloads no code: the user gets the download page, or
// takes a plug-in's new build on the plug-in page, where it is verified.
#include "common/https_get.h"
#include "common/language_table.h"
#include "common/own_lines.h"
#include "common/root_values.h"
#include "common/settings_key.h"
#include "companions/backup.h"
#include "companions/version_check.h"
#include "platform/instance_notice.h"
#include "platform/open_address.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "platform/single_instance.h"
#include "plugins/plugin_folder.h"
#include "plugins/plugin_updates.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <cstring>
#include <fstream>

using namespace mornbell;
using namespace mornbell::companions;

namespace {

struct Found {
    bool ok = false;
    bool newer = false;
    std::string installed;
    PublishedVersion published;
    std::string error;
};

Found Check() {
    Found f;
    CSettingsKey root;
    std::string url = kDefaultVersionUrl;
    f.installed = MORNBELL_VERSION;
    if (root.Open(Hive::CurrentUser, kSettingsRoot)) {
        std::string stored = root.Text(kVersionUrlValue);
        if (AcceptableHttpsUrl(stored)) {
            url = stored;
        }
        std::string current = root.Text(kCurrentVersionValue);
        if (!VersionParts(current).empty()) {
            f.installed = current;
        }
        std::string page = root.Text(kDownloadPageValue);
        f.published.downloadPage = AcceptableHttpsUrl(page) ? page : kDefaultDownloadPage;
    }
    std::string body;
    HttpsRequest r;
    r.url = url;
    r.maxBody = kMaxVersionText;
    r.sink = [&body](const char* p, size_t n) {
        body.append(p, n);
        return true;
    };
    HttpsOutcome o = HttpsGet(r);
    if (!o.ok) {
        f.error = o.transportFailed ? o.transportError
                  : o.overLimit     ? "the version text is too long"
                                    : "HTTP " + std::to_string(o.status);
        return f;
    }
    std::string page = f.published.downloadPage;
    f.published = ParseVersionText(body);
    if (!f.published.ok) {
        f.error = f.published.error;
        return f;
    }
    if (f.published.downloadPage.empty()) {
        f.published.downloadPage = page.empty() ? kDefaultDownloadPage : page;
    }
    f.ok = true;
    f.newer = CompareVersions(VersionParts(f.published.version), VersionParts(f.installed)) > 0;
    return f;
}

void LoadLanguage() {
    CSettingsKey root;
    std::string file;
    if (root.Open(Hive::CurrentUser, kSettingsRoot)) {
        file = root.Text(kLanguagePathValue);
    }
    if (!file.empty() && std::ifstream(file, std::ios::binary)) {
        LanguageLine(0, 1, file.c_str());
    }
}

plugins::UpdateCheck CheckPlugins() {
    return plugins::CheckPluginUpdates(
        plugins::ReadHttpSettings(),
        plugins::PluginsFolderFor(InstallFolder(platform::GetProgramFolder())));
}

std::string UpdatesText(const plugins::UpdateCheck& c) {
    // The names fit a balloon with room for the rest of the text.
    return OwnText(kLinePluginUpdatesAvailable,
                   {plugins::UpdateNames(c.updates, platform::kNoticeTextLimit / 2)});
}

// What the window says of the plug-ins; nothing when none is installed.
std::string PluginsText(const plugins::UpdateCheck& c) {
    if (!c.checked) {
        return OwnText(kLinePluginListUnreadable, {c.error});
    }
    if (!c.updates.empty()) {
        return UpdatesText(c);
    }
    return c.installed == 0 ? std::string() : OwnText(kLinePluginsUpToDate);
}

// The window of mode 2 and of a run without a mode; `f` is empty in mode 2.
void ShowWindow(const Found* f, const plugins::UpdateCheck& plugins) {
    QMessageBox box;
    box.setObjectName("UpgradeWindow");
    box.setWindowTitle("Mornbell -> upgrade");
    QPushButton* open = nullptr;
    std::string text;
    bool warning = !plugins.checked;
    if (f != nullptr && !f->ok) {
        warning = true;
        text = OwnText(kLineVersionUnreadable, {f->error});
    } else if (f != nullptr && f->newer) {
        text = OwnText(kLineNewerVersion, {f->published.version, f->installed});
        open = box.addButton(QString::fromStdString(OwnText(kLineOpenDownloadPage)),
                             QMessageBox::AcceptRole);
    } else if (f != nullptr) {
        text = OwnText(kLineUpToDate, {f->installed});
    }
    std::string more = PluginsText(plugins);
    if (!more.empty()) {
        text += (text.empty() ? "" : "\n\n") + more;
    }
    box.setIcon(warning ? QMessageBox::Warning : QMessageBox::Information);
    // Plug-in names come from the catalogue: never markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(text));
    // A stray Enter closes the box; only a click opens the browser.
    box.setDefaultButton(box.addButton(QMessageBox::Close));
    box.exec();
    if (open != nullptr && box.clickedButton() == open) {
        platform::OpenWithDesktop(f->published.downloadPage);
    }
}

// A balloon of the running tray program; false when none took it.
bool SendBalloon(const std::string& text) {
    platform::BalloonNotice notice;
    notice.title = "Mornbell";
    notice.text = text;
    notice.durationMs = 15000;
    std::string error;
    return platform::SendBalloonNotice(notice, error);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName("upgrade");
    platform::ConfigureSettingsStore();
    std::string mode = argc > 1 ? argv[1] : "";
    if (!mode.empty() && mode != "1" && mode != "2") {
        std::fprintf(stderr, "usage: upgrade [1|2]\n");
        return 2;
    }
    LoadLanguage();
    if (mode == "2") {
        plugins::UpdateCheck c = CheckPlugins();
        if (!c.checked || c.updates.empty()) {
            return c.checked ? 0 : 1;
        }
        if (!SendBalloon(UpdatesText(c))) {
            ShowWindow(nullptr, c);
        }
        return 0;
    }
    Found f = Check();
    if (mode == "1") {
        if (!f.ok || !f.newer) {
            return f.ok ? 0 : 1;
        }
        if (SendBalloon(OwnText(kLineNewerVersion, {f.published.version, f.installed}))) {
            return 0;
        }
        plugins::UpdateCheck notAsked;
        notAsked.checked = true;
        ShowWindow(&f, notAsked);
        return 0;
    }
    plugins::UpdateCheck c = CheckPlugins();
    ShowWindow(&f, c);
    return f.ok && c.checked ? 0 : 1;
}
