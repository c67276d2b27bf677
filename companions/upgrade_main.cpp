// upgrade: mode 1 compares the installed version with the version text the
// maker publishes and tells of a newer one (a balloon of the running tray
// program, or a window); without a mode it always says what it found.
// It downloads no code: the user gets the download page. Mode 2 (plug-in
// updates) has nothing to compare yet and ends.
#include "common/https_get.h"
#include "common/language_table.h"
#include "common/own_lines.h"
#include "common/root_values.h"
#include "common/settings_key.h"
#include "companions/version_check.h"
#include "platform/instance_notice.h"
#include "platform/open_address.h"
#include "platform/paths.h"
#include "platform/single_instance.h"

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

void ShowWindow(const Found& f) {
    QMessageBox box;
    box.setObjectName("UpgradeWindow");
    box.setWindowTitle("Mornbell -> upgrade");
    QPushButton* open = nullptr;
    if (!f.ok) {
        box.setIcon(QMessageBox::Warning);
        box.setText(QString::fromStdString(OwnText(kLineVersionUnreadable, {f.error})));
    } else if (f.newer) {
        box.setIcon(QMessageBox::Information);
        box.setText(
            QString::fromStdString(OwnText(kLineNewerVersion, {f.published.version, f.installed})));
        open = box.addButton(QString::fromStdString(OwnText(kLineOpenDownloadPage)),
                             QMessageBox::AcceptRole);
    } else {
        box.setIcon(QMessageBox::Information);
        box.setText(QString::fromStdString(OwnText(kLineUpToDate, {f.installed})));
    }
    // A stray Enter closes the box; only a click opens the browser.
    box.setDefaultButton(box.addButton(QMessageBox::Close));
    box.exec();
    if (open != nullptr && box.clickedButton() == open) {
        platform::OpenWithDesktop(f.published.downloadPage);
    }
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName("upgrade");
    platform::ConfigureSettingsStore();
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "2") {
        return 0;
    }
    if (!mode.empty() && mode != "1") {
        std::fprintf(stderr, "usage: upgrade [1|2]\n");
        return 2;
    }
    LoadLanguage();
    Found f = Check();
    if (mode == "1") {
        if (!f.ok || !f.newer) {
            return f.ok ? 0 : 1;
        }
        platform::BalloonNotice notice;
        notice.title = "Mornbell";
        notice.text = OwnText(kLineNewerVersion, {f.published.version, f.installed});
        notice.durationMs = 15000;
        std::string error;
        if (platform::SendBalloonNotice(notice, error)) {
            return 0;
        }
    }
    ShowWindow(f);
    return f.ok ? 0 : 1;
}
