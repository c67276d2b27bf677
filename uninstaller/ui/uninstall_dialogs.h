#pragma once

#include "uninstaller/removal.h"

#include <QDialog>

#include <string>
#include <thread>

class QCheckBox;
class QListWidget;
class QPushButton;

namespace mornbell::uninstaller {

// Page 1: the installations of this user, the current one, the tip to
// install over an old version, and the choice to keep the user's data.
class ChoicePage : public QDialog {
    Q_OBJECT
public:
    ChoicePage(const std::vector<std::string>& listed, const std::string& current, QWidget* parent);
    bool KeepData() const;

private:
    QCheckBox* keep_;
};

// Page 3: the removal on a worker thread; its lines fill the list, and OK
// is enabled when it has ended.
class ProgressPage : public QDialog {
    Q_OBJECT
public:
    ProgressPage(RemovalRequest request, QWidget* parent);
    ~ProgressPage() override;
    const RemovalReport& Report() const { return report_; }

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override {}

private:
    void Finished();

    RemovalRequest request_;
    RemovalReport report_;
    QListWidget* lines_;
    QPushButton* ok_;
    std::thread worker_;
    bool started_ = false;
};

} // namespace mornbell::uninstaller
