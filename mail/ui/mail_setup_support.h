#pragma once

#include "common/ui/lang_text.h"

#include <QString>

#include <functional>

class QWidget;

namespace mornbell::mail {

// The boxes the mail settings pages show. Tests replace them, so that no
// box waits for a click.
struct MailSetupBoxes {
    // The "Failed to autodetect" warning.
    std::function<void(QWidget* parent)> autodetectFailed;
    // A Yes/No question with the information icon; true on Yes.
    std::function<bool(QWidget* parent, const QString& title, const QString& text)> askYesNo;
};
MailSetupBoxes& SetupBoxes();

// A freedesktop theme sound by name ("message-new-email"); empty when the
// theme has none.
QString ThemeSound(const QString& name);

// The program that opens mailto: links, from the desktop's default
// handler: a leading quoted path keeps its quotes and ends behind them.
// Empty when there is none.
QString DefaultMailReader();

// Starts a program with its parameters without a shell.
bool StartProgram(const QString& path, const QString& parameters);

} // namespace mornbell::mail
