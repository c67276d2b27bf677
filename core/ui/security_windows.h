#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace mornbell {

class PasswordCheck;

// The password window: a masked entry, OK and Cancel, and the
// forgotten-password button that the third failure reveals. The entry is
// cleared and the check's secrets are wiped when the window closes.
class CPasswordWindow : public QDialog {
    Q_OBJECT
public:
    CPasswordWindow(PasswordCheck& check, QWidget* parent = nullptr);
    ~CPasswordWindow() override;

    QLineEdit* Entry() const { return entry_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* ForgottenButton() const { return forgotten_; }

    void done(int result) override;

protected:
    // The window comes to the foreground.
    void showEvent(QShowEvent* event) override;

private:
    void TryEntry();
    void AskQuestion();

    PasswordCheck& check_;
    QLineEdit* entry_;
    QPushButton* ok_;
    QPushButton* forgotten_;
};

// The question of a user who forgot the password.
class CQuestionWindow : public QDialog {
    Q_OBJECT
public:
    CQuestionWindow(const PasswordCheck& check, QWidget* parent = nullptr);
    ~CQuestionWindow() override;

    QLineEdit* Entry() const { return entry_; }
    QPushButton* OkButton() const { return ok_; }

private:
    void TryAnswer();

    const PasswordCheck& check_;
    QLineEdit* entry_;
    QPushButton* ok_;
};

// The password once more, before the security page stores it.
class CReentryWindow : public QDialog {
    Q_OBJECT
public:
    explicit CReentryWindow(QWidget* parent = nullptr);
    ~CReentryWindow() override;

    QLineEdit* Entry() const { return entry_; }
    // True when the entry equals `password`; the entry is cleared.
    bool Matches(const QString& password);

private:
    QLineEdit* entry_;
};

} // namespace mornbell
