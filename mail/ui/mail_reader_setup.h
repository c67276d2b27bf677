#pragma once

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace mornbell::mail {

// The settings page of the mail reader started on new mail and of the
// built-in reader and sender. Hosted by the setup sheet, which calls Apply.
class CMailReaderSetup : public QWidget {
    Q_OBJECT
public:
    explicit CMailReaderSetup(QWidget* parent = nullptr);

    void Apply();
    bool Changed() const { return changed_; }
    void AutoDetect();
    // Asks first when the prompt choice is selected; false when the user
    // said No or nothing could be started.
    bool TestReader();

signals:
    void changed();

private:
    void UpdateEnabled();
    void MarkChanged();

    QRadioButton* launch_;
    QRadioButton* prompt_;
    QRadioButton* never_;
    QLineEdit* path_;
    QLineEdit* params_;
    QCheckBox* ownReader_;
    QCheckBox* ownSender_;
    QCheckBox* noLinks_;
    bool changed_ = false;
};

} // namespace mornbell::mail
