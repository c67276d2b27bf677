#pragma once

#include "common/settings_key.h"

#include <string>

namespace mornbell {

// Icon kinds of a message box; the same number picks the sound it plays.
enum IconKind { kIconError = 16, kIconQuestion = 32, kIconWarning = 48, kIconInformation = 64 };

// Button sets of a confirmation box.
enum ButtonSet { kButtonsOk = 0, kButtonsYesNo = 4, kButtonsOkCancel = 1 };

// Every parameter of a confirmation box whose check box stops it from being
// shown again.
struct ConfirmSetup {
    std::string keyPath = kConfirmationsKey;
    std::string valueName; // empty: always shown, check box disabled
    std::string message;
    std::string title;
    int iconKind = kIconInformation;
    int buttonSet = kButtonsOk;
    std::string checkText; // empty: language line 427
    bool inverted = false;
    bool centred = false;
    int enlargeSteps = 0;
    int countdownSeconds = 0;
    bool countdownPressesFirst = true;
};

// True when the stored flag says that the box is not to be shown (the run
// then returns 1 at once). Creates the key when missing.
bool ConfirmationSuppressed(const ConfirmSetup& setup);

// Stores the check box's state at once, as each click does.
void StoreConfirmationCheck(const ConfirmSetup& setup, bool ticked);

// Language lines of the buttons of a set: {first, second}; second is 0 for
// the one-button set.
struct ButtonLines {
    int first;
    int second;
};
ButtonLines ConfirmButtonLines(int buttonSet);

// A countdown runs only from 2 seconds up.
inline bool CountdownRuns(int seconds) {
    return seconds >= 2;
}

// "%s  (%d)": the caption of the button that the countdown will press.
std::string CountdownCaption(const std::string& caption, int secondsLeft);

// The warning box with a remembered check box (deleting mail and folders).
struct WarningChoiceSetup {
    std::string message;
    std::string checkText;
    bool initialState = false;
    std::string valueName; // may be empty
    bool doNotRemember = false;
};

// The check box's state when the box opens.
bool WarningChoiceInitialState(const WarningChoiceSetup& setup);
// Yes (result 1) stores the state; No (result 2) stores nothing.
void WarningChoiceStore(const WarningChoiceSetup& setup, int result, bool ticked);

} // namespace mornbell
