#pragma once

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace mornbell::mail {

// The settings of the mail filters: the spam copy, the confirmation, the
// spam log and the sound played when spam is deleted. Hosted by the setup
// sheet, which calls Apply.
class CFilterSetupPage : public QWidget {
    Q_OBJECT
public:
    explicit CFilterSetupPage(QWidget* parent = nullptr);

    void Apply();
    bool Changed() const { return changed_; }
    void AutoDetect();
    // Opens the spam log with the desktop's text editor.
    bool ViewLog();

signals:
    void changed();

private:
    void UpdateEnabled();
    void MarkChanged();

    QCheckBox* keepCopy_;
    QCheckBox* confirm_;
    QCheckBox* log_;
    QLineEdit* logPath_;
    QRadioButton* wav_;
    QRadioButton* beep_;
    QRadioButton* none_;
    QLineEdit* wavPath_;
    QPushButton* browse_;
    QPushButton* auto_;
    QPushButton* test_;
    bool changed_ = false;
};

} // namespace mornbell::mail
