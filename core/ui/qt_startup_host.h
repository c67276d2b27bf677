#pragma once

#include "core/startup_sequence.h"

#include <memory>

namespace mornbell {

// The start-up host of the tray program: real boxes, the real file dialog,
// the real single-instance guard and the desktop's sounds.
class QtStartupHost : public StartupHost {
public:
    explicit QtStartupHost(std::unique_ptr<platform::SingleInstance> instance);
    void ShowError(const std::string& text, const std::string& caption) override;
    std::string ChooseLanguageFile(const std::string& suggested) override;
    void Beep() override;
    platform::SingleInstance& Instance() override { return *instance_; }
    void LoadLanguage(const std::string& path) override;

private:
    std::unique_ptr<platform::SingleInstance> instance_;
};

// The loader's hooks for the tray program: a 700 Hz tone between attempts,
// the "too short" box, and ending the process at once.
void InstallLanguageHooks();

} // namespace mornbell
