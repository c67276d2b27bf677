/*
 * Gives the start-up code its real dialogs and sounds, and supplies the functions the language
 * loader uses to warn, wait, show a message and end the process. The host owns the single-instance
 * guard it is built with and keeps it for its own lifetime. The hooks do not depend on the host,
 * so InstallLanguageHooks can be called without one.
 */
#include "core/ui/qt_startup_host.h"

#include "common/language_table.h"
#include "common/ui/toolkit_language.h"
#include "platform/sound.h"
#include "platform/ui/message_box.h"

#include <QFileDialog>
#include <QFileInfo>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace mornbell {

QtStartupHost::QtStartupHost(std::unique_ptr<platform::SingleInstance> instance)
    : instance_(std::move(instance)) {}

void QtStartupHost::ShowError(const std::string& text, const std::string& caption) {
    platform::ShowMessageBox(text, caption, 16);
}

std::string QtStartupHost::ChooseLanguageFile(const std::string& suggested) {
    QFileInfo info(QString::fromStdString(suggested));
    // For /a/b/x.lan the dialog opens in /a/b with x.lan already selected.
    QFileDialog dialog(nullptr, QString(), info.absolutePath());
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDefaultSuffix("lan");
    dialog.setOption(QFileDialog::ReadOnly);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.selectFile(info.fileName());
    dialog.setObjectName("LanguageFileDialog");
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        return dialog.selectedFiles().front().toStdString();
    }
    // Cancelled: the suggested file stays.
    return suggested;
}

void QtStartupHost::Beep() {
    platform::ProcessSound().Beep();
}

void QtStartupHost::LoadLanguage(const std::string& path) {
    LanguageLine(0, 1, path.c_str());
    // Comes second, so that the toolkit is set up after the new file was loaded.
    ApplyToolkitLanguage();
}

void InstallLanguageHooks() {
    LanguageLoadHooks hooks;
    hooks.warn = [] { platform::ProcessSound().Tone(700, 90); };
    hooks.sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    hooks.message = [](const std::string& text, const std::string& caption) {
        platform::ShowMessageBox(text, caption, 16);
    };
    // _Exit runs no destructors and no atexit handlers, and status 0 reports success to the parent
    // process.
    hooks.endProcess = [] { std::_Exit(0); };
    SetLanguageLoadHooks(std::move(hooks));
}

} // namespace mornbell
