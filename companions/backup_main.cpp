// BackUp: mode 1 is the automatic backup of the periodic check (into the
// stored ZQ_CONFIG folder, silently); without a mode a small window backs
// up now or restores a backup the user picks.
#include "common/language_table.h"
#include "common/own_lines.h"
#include "common/root_values.h"
#include "common/settings_key.h"
#include "companions/backup.h"
#include "core/periodic_checks.h"
#include "platform/instance_request.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "platform/secret_key_file.h"
#include "platform/single_instance.h"

#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <fstream>

using namespace mornbell;
using namespace mornbell::companions;

namespace {

// Puts ", " before each entry but the first, so {"a", "b"} gives "a, b". An empty list gives a
// sentence of its own, so that the restore message never ends in a blank.
std::string Joined(const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& s : list) {
        out += (out.empty() ? "" : ", ") + s;
    }
    return out.empty() ? OwnText(kLineNoPasswordsToType) : out;
}

// Runs only on the way to the window, since the automatic run and the usage error show no
// translated text.
void LoadLanguage() {
    CSettingsKey root;
    std::string file;
    if (root.Open(Hive::CurrentUser, kSettingsRoot)) {
        file = root.Text(kLanguagePathValue);
    }
    // The file is opened once just to see that it can be read; if not, LanguageLine is not called
    // and no language file is loaded here.
    if (!file.empty() && std::ifstream(file, std::ios::binary)) {
        LanguageLine(0, 1, file.c_str());
    }
}

} // namespace

// Exit codes: 0 when the automatic backup succeeded or was not wanted, 1 when it failed, 2 for an
// unknown mode; otherwise what the event loop returns.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName("BackUp");
    // Must come before the first settings read, which is already the InstallFolder call below.
    platform::ConfigureSettingsStore();
    platform::ConfigureSecretKey();
    std::string mode = argc > 1 ? argv[1] : "";
    const std::string program = InstallFolder(platform::GetProgramFolder());
    if (mode == "1") {
        CSettingsKey root;
        // A switched-off option or a missing folder is no failure: the run ends with 0 and writes
        // nothing. Unlike the window, this mode has no fallback folder, so it never backs up to a
        // place the user did not store.
        if (!root.Open(Hive::CurrentUser, kSettingsRoot) || root.Text(kBackupAutoValue) != "1" ||
            StoredBackupFolder().empty()) {
            return 0;
        }
        BackupResult r = RunBackup(program, StoredBackupFolder());
        if (!r.ok) {
            std::fprintf(stderr, "BackUp: %s\n", r.error.c_str());
        }
        return r.ok ? 0 : 1;
    }
    if (!mode.empty()) {
        std::fprintf(stderr, "usage: BackUp [1]\n");
        return 2;
    }
    LoadLanguage();
    QWidget window;
    window.setObjectName("BackUpWindow");
    window.setWindowTitle("Mornbell -> BackUp");
    auto* layout = new QVBoxLayout(&window);
    std::string folder = StoredBackupFolder();
    // With nothing stored, the window proposes a folder in the user's home. It is not written to
    // the settings here, so it holds for this window only.
    if (folder.empty()) {
        folder = platform::HomeFolder() + "/" + kBackupFolderName;
    }
    auto* where = new QLabel(QString::fromStdString(Lang(883) + "\n" + folder));
    where->setWordWrap(true);
    layout->addWidget(where);
    auto* row = new QHBoxLayout;
    auto* backup = new QPushButton(QString::fromStdString(OwnText(kLineBackupButton)));
    auto* restore = new QPushButton(QString::fromStdString(OwnText(kLineRestoreButton)));
    row->addWidget(backup);
    row->addWidget(restore);
    layout->addLayout(row);
    // The handlers capture main's locals by reference; that holds because those locals live until
    // app.exec() returns. The copy runs inside the click handler, so the window handles no other
    // events until it is done.
    QObject::connect(backup, &QPushButton::clicked, &window, [&] {
        BackupResult r = RunBackup(program, folder);
        if (r.ok) {
            QMessageBox::information(
                &window, "Mornbell",
                QString::fromStdString(OwnText(kLineBackupWritten, {r.folder})));
        } else {
            QMessageBox::critical(&window, "Mornbell",
                                  QString::fromStdString(OwnText(kLineBackupFailed, {r.error})));
        }
    });
    QObject::connect(restore, &QPushButton::clicked, &window, [&] {
        std::string from =
            QFileDialog::getExistingDirectory(&window, QString(), QString::fromStdString(folder))
                .toStdString();
        // A cancelled dialog returns an empty string; leaving here keeps RestoreBackup from being
        // called without a folder.
        if (from.empty()) {
            return;
        }
        RestoreResult r = RestoreBackup(from, program);
        if (r.ok) {
            std::string error;
            // Sent only after a successful restore, when the settings on disk are already the new
            // ones. The outcome is not looked at, because the restore stands whether or not a
            // running program took the notice.
            platform::SendChangedNotice(platform::kChangedSettings, error);
            QMessageBox::information(&window, "Mornbell",
                                     QString::fromStdString(OwnText(
                                         kLineRestoreDone, {from, Joined(r.passwordsToType)})));
        } else {
            QMessageBox::critical(&window, "Mornbell",
                                  QString::fromStdString(OwnText(kLineRestoreFailed, {r.error})));
        }
    });
    window.show();
    return app.exec();
}
