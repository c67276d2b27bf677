/*
 * Keeps the check box states of two kinds of message box as flags under the current user's
 * settings, and picks the button texts they show. One pair of functions reads and writes the flag
 * that stops a box from appearing, the other the remembered tick of a warning box. An empty value
 * name turns storage off in both.
 */
#include "common/confirmation.h"

#include "common/number_text.h"

#include <cstdio>

namespace mornbell {

bool ConfirmationSuppressed(const ConfirmSetup& setup) {
    if (setup.valueName.empty()) {
        return false;
    }
    CSettingsKey key;
    // A key that cannot be created still lets the box show: the flag is then
    // simply never found set.
    key.OpenOrCreate(Hive::CurrentUser, setup.keyPath);
    bool set = key.Number(setup.valueName) != 0;
    return setup.inverted ? !set : set;
}

void StoreConfirmationCheck(const ConfirmSetup& setup, bool ticked) {
    if (setup.valueName.empty()) {
        return;
    }
    CSettingsKey key;
    if (key.OpenOrCreate(Hive::CurrentUser, setup.keyPath)) {
        // The flip for inverted setups must stay paired with the one in ConfirmationSuppressed, or
        // a tick would be read back as its opposite.
        key.WriteString(setup.valueName, FlagText(setup.inverted ? !ticked : ticked));
    }
}

ButtonLines ConfirmButtonLines(int buttonSet) {
    if (buttonSet == kButtonsOk) {
        return {50, 0};
    }
    if (buttonSet == kButtonsYesNo) {
        return {195, 196};
    }
    // Any other value lands here too, not just kButtonsOkCancel.
    return {50, 51};
}

std::string CountdownCaption(const std::string& caption, int secondsLeft) {
    // The longest int, -2147483648, takes 11 characters and the terminator, so 16 bytes suffice.
    char count[16];
    std::snprintf(count, sizeof count, "%d", secondsLeft);
    return caption + "  (" + count + ")";
}

bool WarningChoiceInitialState(const WarningChoiceSetup& setup) {
    if (setup.valueName.empty() || setup.doNotRemember) {
        return setup.initialState;
    }
    CSettingsKey key;
    std::string text;
    // The stored text wins only when both key and value can be read; otherwise the caller's
    // initial state stands.
    if (key.Open(Hive::CurrentUser, kConfirmationsKey) &&
        key.ReadString(setup.valueName, text, kValueCapacity)) {
        return ParseLeadingNumber(text) != 0;
    }
    return setup.initialState;
}

void WarningChoiceStore(const WarningChoiceSetup& setup, int result, bool ticked) {
    if (result != 1 || setup.valueName.empty() || setup.doNotRemember) {
        return;
    }
    CSettingsKey key;
    if (key.OpenOrCreate(Hive::CurrentUser, kConfirmationsKey)) {
        key.WriteString(setup.valueName, FlagText(ticked));
    }
}

} // namespace mornbell
