#pragma once

#include <QWidget>

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace mornbell::mail {

// The settings page of the default new-mail sound. Hosted by the setup
// sheet, which calls Apply.
class CMailSoundSetup : public QWidget {
    Q_OBJECT
public:
    explicit CMailSoundSetup(QWidget* parent = nullptr);

    void Apply();
    bool Changed() const { return changed_; }
    // What Auto does (also for tests).
    void AutoDetect();

signals:
    void changed();

private:
    void UpdateEnabled();
    void MarkChanged();

    QRadioButton* wav_;
    QRadioButton* beep_;
    QRadioButton* none_;
    QLineEdit* path_;
    QPushButton* browse_;
    QPushButton* auto_;
    QPushButton* test_;
    bool changed_ = false;
};

} // namespace mornbell::mail
