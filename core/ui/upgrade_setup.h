#pragma once

#include "core/periodic_checks.h"
#include "setup_pages/ui/setup_page.h"

#include <functional>
#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace mornbell {

// "Upgrade and backup.": the background checks, the automatic backup and
// its folder, and the buttons that start the upgrade and backup tools.
class CUpgradeSetup : public setup_pages::SetupPage {
    Q_OBJECT
public:
    CUpgradeSetup(QWidget* parent, CompanionStarter& starter);

    bool Store() override;
    QList<QWidget*> NotChanges() const override;

    // The folder chooser (title, start folder); empty when cancelled.
    std::function<std::string(QWidget*, const std::string&, const std::string&)> chooseFolder;

    void Browse();
    // Starts a companion without arguments, or says that it is missing.
    void StartTool(const char* program);

    QCheckBox* UpgradeBox() const { return upgrade_; }
    QCheckBox* PluginBox() const { return plugins_; }
    QCheckBox* BackupBox() const { return backup_; }
    QSpinBox* Days() const { return days_; }
    QLineEdit* Path() const { return path_; }
    QPushButton* BrowseButton() const { return browse_; }
    QPushButton* UpgradeNow() const { return upgradeNow_; }
    QPushButton* BackupNow() const { return backupNow_; }

private:
    void UpdateEnabled();
    void ApplyPathRule();

    CompanionStarter& starter_;
    QCheckBox* upgrade_;
    QCheckBox* plugins_;
    QPushButton* upgradeNow_;
    QCheckBox* backup_;
    QSpinBox* days_;
    QLineEdit* path_;
    QPushButton* browse_;
    QPushButton* backupNow_;
};

} // namespace mornbell
