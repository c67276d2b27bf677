#pragma once

#include "setup_pages/ui/setup_page.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimeEdit;
class QTimer;

namespace mornbell::notify {

// The basic settings of the assistant characters: which occasions they
// accompany, think and whisper modes, the default character, a test run and
// the information page.
class CAssistantBasicPage : public setup_pages::SetupPage {
    Q_OBJECT
public:
    // runTest plays the test script (with the stored settings).
    CAssistantBasicPage(std::string programFolder, std::function<void()> runTest,
                        QWidget* parent = nullptr);

    bool Store() override;
    QList<QWidget*> NotChanges() const override;

    // The Test button: the information box, the script, 48 s of disabled
    // buttons.
    void Test();

    QCheckBox* MailBox() const { return mail_; }
    QCheckBox* RemindersBox() const { return reminders_; }
    QCheckBox* OthersBox() const { return others_; }
    QCheckBox* ThinkBox() const { return think_; }
    QCheckBox* WhisperBox() const { return whisper_; }
    QTimeEdit* StartField() const { return start_; }
    QTimeEdit* EndField() const { return end_; }
    QPushButton* TestButton() const { return test_; }
    QPushButton* InfoButton() const { return info_; }
    QPushButton* CharacterButton() const { return character_; }
    QLabel* DisplayNote() const { return note_; }
    QLabel* CharacterLabel() const { return characterName_; }
    QTimer* TestTimer() const { return testTimer_; }

private:
    void ApplyRules();
    void ShowCharacter();

    std::string programFolder_;
    std::function<void()> runTest_;
    QCheckBox* mail_;
    QCheckBox* reminders_;
    QCheckBox* others_;
    QCheckBox* think_;
    QCheckBox* whisper_;
    QTimeEdit* start_;
    QTimeEdit* end_;
    QPushButton* character_;
    QPushButton* test_;
    QPushButton* info_;
    QLabel* note_;
    QLabel* characterName_;
    QTimer* testTimer_;
};

// The user's own texts for language lines 1216 to 1225.
class CAssistantTextsPage : public setup_pages::SetupPage {
    Q_OBJECT
public:
    explicit CAssistantTextsPage(QWidget* parent = nullptr);

    bool Store() override;
    QList<QWidget*> NotChanges() const override;

    // The OK button: the edit's text into the selected entry, unless it
    // mixes alternatives and placeholders.
    void TakeText();
    // Default settings: the language lines again.
    void Defaults();

    QCheckBox* CustomBox() const { return custom_; }
    QListWidget* List() const { return list_; }
    QLineEdit* Edit() const { return edit_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* DefaultButton() const { return defaults_; }
    QPushButton* InfoButton() const { return info_; }

private:
    void ApplyRules();

    QCheckBox* custom_;
    QListWidget* list_;
    QLineEdit* edit_;
    QPushButton* ok_;
    QPushButton* defaults_;
    QPushButton* info_;
};

// Chooses the default character among the folders below Characters/, with
// a moving preview of each.
class CCharacterChooser : public QDialog {
    Q_OBJECT
public:
    CCharacterChooser(const std::string& charactersFolder, QWidget* parent = nullptr);
    // The folder picked (the selected row).
    std::string Chosen() const;
    QListWidget* List() const { return list_; }
    QLabel* Preview() const { return preview_; }

private:
    void ShowPreview();

    struct Entry {
        std::string folder;
        std::vector<QPixmap> frames;
        QString problem;
    };
    std::vector<Entry> entries_;
    QListWidget* list_;
    QLabel* preview_;
    QLabel* problem_;
    QTimer* timer_;
    int frame_ = 0;
};

} // namespace mornbell::notify
