#pragma once

#include <string>

class QWidget;

namespace mornbell::platform {

// A plain modal message box with one OK button, usable before the language
// file is loaded (its button is the toolkit's own). iconKind: 16 error,
// 32 question, 48 warning, 64 information. Plays the icon's sound.
void ShowMessageBox(const std::string& text, const std::string& caption, int iconKind,
                    QWidget* parent = nullptr);

// Yes/No question with the toolkit's own buttons; true for Yes.
bool AskYesNo(const std::string& text, const std::string& caption, QWidget* parent = nullptr);

} // namespace mornbell::platform
