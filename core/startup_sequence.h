#pragma once

#include "platform/single_instance.h"

#include <string>

namespace mornbell {

// What the start-up sequence needs from the program around it: boxes, the
// file chooser and the single-instance guard.
class StartupHost {
public:
    virtual ~StartupHost() = default;
    // A box with an error icon; after a fatal one the sequence ends.
    virtual void ShowError(const std::string& text, const std::string& caption) = 0;
    // The open-file dialog for a language file; returns the path it holds
    // when it closes (the suggested one when cancelled).
    virtual std::string ChooseLanguageFile(const std::string& suggested) = 0;
    virtual void Beep() = 0;
    virtual platform::SingleInstance& Instance() = 0;
    // Loads the language file into the process-wide table.
    virtual void LoadLanguage(const std::string& path) = 0;
};

struct StartupState {
    std::string programFolder; // ends in '/'
    std::string windowTitle;   // "Mornbell  " + CURRENT_VERSION
    std::string languagePath;
    std::string helpFile;
};

enum class StartupOutcome {
    Run,        // go on to build the main window
    OtherShown, // another copy was asked to show itself
    Fatal,      // a fatal box was shown
};

// Steps 1 to 4 of start-up: boot log, other instances, data folders,
// settings keys, language file, product title and PATH.
StartupOutcome RunStartup(StartupHost& host, StartupState& state);

// "Mornbell %s" with a version that reads as a number above 0, else "Mornbell".
std::string MakeProductTitle(const std::string& version);

// The main window's title: "Mornbell  " (two blanks) and the version text.
std::string MakeWindowTitle(const std::string& version);

// The data folders below the program folder, in creation order.
struct DataFolder {
    const char* name;
    const char* failure;
    bool fatal;
};
extern const DataFolder kProgramDataFolders[5];

} // namespace mornbell
