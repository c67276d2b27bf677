#pragma once

#include "installer/setup_steps.h"

#include <QDialog>

#include <atomic>
#include <string>
#include <thread>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace mornbell::installer {

struct Payload;

// What the pages answer: OK goes on, Back goes to the page before.
enum PageAnswer { kPageCancel = 0, kPageOk = 1, kPageBack = 2 };

// Page 1: the language, in built-in English (no language file is loaded
// yet). Languages that this setup does not carry cannot be chosen.
class LanguagePage : public QDialog {
    Q_OBJECT
public:
    LanguagePage(int preselected, QWidget* parent);
    int Language() const;

private:
    QButtonGroup* group_;
};

// Page 2: the licence, accepted by a check box.
class LicencePage : public QDialog {
    Q_OBJECT
public:
    LicencePage(const std::string& licence, QWidget* parent);
};

// Page 3: the folder, with the space the payload needs.
class FolderPage : public QDialog {
    Q_OBJECT
public:
    FolderPage(const std::string& folder, uint64_t bytes, const std::string& home, QWidget* parent);
    std::string Folder() const;

private:
    void Choose();
    void Accept();

    QLineEdit* folder_;
    uint64_t bytes_;
    std::string home_;
};

// Page 4: the copy on a worker thread, with progress and the current file.
// It cannot be cancelled.
class CopyPage : public QDialog {
    Q_OBJECT
public:
    CopyPage(CopyRequest request, SetupPlaces places, QWidget* parent);
    ~CopyPage() override;
    const CopyResult& Result() const { return result_; }

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override {} // no way out while copying

private:
    void Start();
    void Run(); // on the worker
    void Finished();

    CopyRequest request_;
    SetupPlaces places_;
    CopyResult result_;
    QLabel* current_;
    QProgressBar* progress_;
    std::thread worker_;
    bool started_ = false;
};

// Page 5: what to do at the end.
class FinishPage : public QDialog {
    Q_OBJECT
public:
    FinishPage(bool hasDesktop, QWidget* parent);
    FinishChoices Choices() const;
    bool OpenReadme() const;
    bool Launch() const;

private:
    QCheckBox* readme_;
    QCheckBox* launch_;
    QCheckBox* autostart_;
    QCheckBox* desktop_;
    QCheckBox* menu_;
};

// "41.2 MB"
std::string MegabytesText(uint64_t bytes);

} // namespace mornbell::installer
