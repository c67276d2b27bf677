#pragma once

#include "mail/mail_account.h"

#include <QList>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTabWidget;

namespace mornbell::mail {

// The form of a mail account on the account pages of the configuration
// tab: a new account (number -1) or account `number`, in three tabs.
class CAccountForm : public QWidget {
    Q_OBJECT
public:
    explicit CAccountForm(int number, QWidget* parent = nullptr);

    // Where validation messages go (text, title line's text, icon kind);
    // tests replace the message box.
    std::function<void(const std::string&, const std::string&, int)> showMessage;

    // The form as the controls hold it.
    AccountForm Form() const;
    // Validates and writes; false leaves every stored value as it was.
    bool Save();

    QLineEdit* EmailField() const { return email_; }
    QLineEdit* ShortNameField() const { return shortName_; }
    QLineEdit* PasswordField() const { return password_; }
    QLineEdit* ServerField() const { return server_; }
    QLineEdit* PortField() const { return port_; }
    QComboBox* SecurityChoice() const { return security_; }
    QComboBox* ProtocolChoice() const { return protocol_; }
    QLineEdit* FolderField() const { return folder_; }
    QCheckBox* NoVerifyBox() const { return noVerify_; }
    QLabel* NotEncryptedNote() const { return notEncryptedNote_; }
    QLabel* ServerLabel() const { return serverLabel_; }
    QLabel* PortLabel() const { return portLabel_; }
    QCheckBox* OnlyNewBox() const { return onlyNew_; }
    QTabWidget* Tabs() const { return tabs_; }
    QLabel* IconPreview() const { return iconPreview_; }

    // The Test buttons: the chosen new-mail sound through the process's
    // sound player, and the tray's number icon in the chosen colours.
    void TestSound();
    void TestIcon();
    // The buttons that only try something out (Test, More info).
    QList<QWidget*> TryOuts() const { return tryOuts_; }

private:
    QWidget* BuildBasicTab();
    QWidget* BuildMoreTab();
    QWidget* BuildIconTab();
    void Fill(const AccountForm& form);
    void ShowProtocol(MailProtocol protocol);
    void UpdatePreview();
    void UpdateSoundControls();
    void ChooseColour(uint32_t& colour);
    void OnlyNewClicked();

    int number_;
    bool iconTabShown_ = false;
    uint32_t textColour_ = 0xFFFFFF;
    uint32_t backgroundColour_ = 0;
    QTabWidget* tabs_ = nullptr;
    QLineEdit* email_ = nullptr;
    QLineEdit* shortName_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* server_ = nullptr;
    QLabel* serverLabel_ = nullptr;
    QLabel* portLabel_ = nullptr;
    QLineEdit* port_ = nullptr;
    QComboBox* security_ = nullptr;
    QComboBox* protocol_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QLabel* notEncryptedNote_ = nullptr;
    QCheckBox* noVerify_ = nullptr;
    QLineEdit* smtp_ = nullptr;
    QLineEdit* interval_ = nullptr;
    QCheckBox* enabled_ = nullptr;
    QCheckBox* bodies_ = nullptr;
    QLabel* preview_ = nullptr;
    QCheckBox* ownSound_ = nullptr;
    QRadioButton* wave_ = nullptr;
    QRadioButton* beep_ = nullptr;
    QRadioButton* silent_ = nullptr;
    QLineEdit* soundPath_ = nullptr;
    QWidget* soundBrowse_ = nullptr;
    QCheckBox* customLogin_ = nullptr;
    QLineEdit* customLoginField_ = nullptr;
    QCheckBox* onlyNew_ = nullptr;
    QWidget* soundTest_ = nullptr;
    QLabel* iconPreview_ = nullptr;
    QList<QWidget*> tryOuts_;
};

} // namespace mornbell::mail
