#pragma once

#include "common/confirmation.h"

#include <QDialog>

class QCheckBox;
class QPushButton;
class QTimer;

namespace mornbell {

// A message box whose check box ("Don't show me this message again.") is
// backed by a flag under Confirmations, with an optional countdown.
class CConfirmDialog : public QDialog {
    Q_OBJECT
public:
    explicit CConfirmDialog(ConfirmSetup setup, QWidget* parent = nullptr);

    // Shows the box unless its flag says not to; 1 for the first button, 2
    // for the second.
    int Run();

    // For tests: the buttons as built.
    QPushButton* FirstButton() const { return first_; }
    QPushButton* SecondButton() const { return second_; }
    QCheckBox* CheckBox() const { return check_; }
    int SecondsLeft() const { return secondsLeft_; }

private:
    void Build();
    void Tick();
    void UpdateCountdownCaption();

    ConfirmSetup setup_;
    QPushButton* first_ = nullptr;
    QPushButton* second_ = nullptr;
    QCheckBox* check_ = nullptr;
    QTimer* timer_ = nullptr;
    QString firstCaption_;
    QString secondCaption_;
    int secondsLeft_ = 0;
};

// The always-shown warning box used before deleting messages and folders:
// Yes is 1, No is 2; the check box is an option of the operation.
class CWarningChoiceDialog : public QDialog {
    Q_OBJECT
public:
    explicit CWarningChoiceDialog(WarningChoiceSetup setup, QWidget* parent = nullptr);
    int Run();
    bool Checked() const;
    QCheckBox* CheckBox() const { return check_; }

private:
    WarningChoiceSetup setup_;
    QCheckBox* check_ = nullptr;
};

} // namespace mornbell
