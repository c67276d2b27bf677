#pragma once

#include "setup_pages/ui/setup_page.h"

#include <string>

class QLabel;
class QListWidget;
class QPushButton;

namespace mornbell::setup_pages {

// "Language of application.": the language files of the program folder and
// the one in use. "Use selected file" stores the choice at once; it applies
// at the next start.
class CLanguagePage : public SetupPage {
    Q_OBJECT
public:
    explicit CLanguagePage(std::string programFolder, QWidget* parent = nullptr);

    // Nothing waits for Apply: the button stores the choice.
    bool Store() override { return true; }
    QList<QWidget*> NotChanges() const override;

    void UseSelected();
    QListWidget* Files() const { return files_; }
    QLabel* Current() const { return current_; }

private:
    std::string programFolder_;
    QListWidget* files_;
    QPushButton* use_;
    QLabel* current_;
};

} // namespace mornbell::setup_pages
