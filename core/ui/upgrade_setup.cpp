/*
 * Shows and stores the settings for upgrade checks, plugin checks and automatic backup, and starts
 * the upgrade and backup programs on demand. The constructor reads the settings into the fields,
 * and Store() writes them all back. The backup folder passes through one rule, BackupFolderFor,
 * whether it is typed, picked or about to be stored. Starting a program goes through the starter
 * given to the constructor, which is kept by reference and must outlive the page; it does not
 * store the fields first.
 */
#include "core/ui/upgrade_setup.h"

#include "common/own_lines.h"
#include "common/settings_key.h"
#include "common/ui/lang_text.h"
#include "setup_pages/ui/setup_boxes.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace mornbell {
namespace {

using setup_pages::Boxes;

// Upper limit for both the spin box and a stored number of days.
constexpr int kMaxBackupDays = 3650;

} // namespace

CUpgradeSetup::CUpgradeSetup(QWidget* parent, CompanionStarter& starter)
    : SetupPage(parent), starter_(starter) {
    setObjectName("CUpgradeSetup");
    auto* layout = new QVBoxLayout(this);
    upgrade_ = new QCheckBox(L(395));
    upgrade_->setObjectName("UpgradeCheck");
    // The settings hold the opposite of the box: 0 means the check is wanted, so the box is
    // ticked. Store() inverts it again.
    upgrade_->setChecked(RootNumber(kNoUpgradeCheckValue) == 0);
    plugins_ = new QCheckBox(L(423));
    plugins_->setObjectName("PluginCheck");
    plugins_->setChecked(RootNumber(kNoPluginCheckValue) == 0);
    upgradeNow_ = new QPushButton(L(390));
    upgradeNow_->setObjectName("UpgradeNow");
    layout->addWidget(upgrade_);
    layout->addWidget(plugins_);
    layout->addWidget(upgradeNow_, 0, Qt::AlignLeft);
    layout->addSpacing(12);

    CSettingsKey root;
    std::string days;
    std::string path;
    // If the key cannot be opened, these starting values stand: backup off, an empty path, and the
    // default number of days, since an empty text parses as 0.
    bool auto_ = false;
    if (root.Open(Hive::CurrentUser, kSettingsRoot)) {
        auto_ = root.Text(kBackupAutoValue) == "1";
        days = root.Text(kBackupDaysValue);
        path = root.Text(kBackupPathValue);
    }
    auto* backupRow = new QHBoxLayout;
    backup_ = new QCheckBox(L(882));
    backup_->setObjectName("BackupAuto");
    backup_->setChecked(auto_);
    days_ = new QSpinBox;
    days_->setObjectName("BackupDays");
    // Below 1 is never kept: the field stops at 1.
    days_->setRange(1, kMaxBackupDays);
    days_->setAccessibleName(L(882) + " " + L(73));
    // Text without a leading number gives 0 and so the default, as does a negative number; "5000"
    // becomes 3650. The limit is applied while the value is still a long, before it is narrowed to
    // int.
    long stored = std::strtol(days.c_str(), nullptr, 10);
    days_->setValue(stored <= 0 ? static_cast<int>(kDefaultBackupDays)
                                : static_cast<int>(std::min<long>(stored, kMaxBackupDays)));
    backupRow->addWidget(backup_);
    backupRow->addWidget(days_);
    backupRow->addWidget(new QLabel(L(73)));
    backupRow->addStretch();
    layout->addLayout(backupRow);

    layout->addWidget(new QLabel(L(883)));
    auto* pathRow = new QHBoxLayout;
    path_ = new QLineEdit(QString::fromStdString(path));
    path_->setObjectName("BackupPath");
    path_->setAccessibleName(L(883));
    browse_ = new QPushButton(L(134));
    browse_->setObjectName("Browse");
    pathRow->addWidget(path_, 1);
    pathRow->addWidget(browse_);
    layout->addLayout(pathRow);
    backupNow_ = new QPushButton(L(881));
    backupNow_->setObjectName("BackupNow");
    layout->addWidget(backupNow_, 0, Qt::AlignLeft);
    layout->addStretch(1);

    chooseFolder = [](QWidget* parent, const std::string& title, const std::string& start) {
        return QFileDialog::getExistingDirectory(parent, QString::fromStdString(title),
                                                 QString::fromStdString(start))
            .toStdString();
    };
    // Called once by hand, because the box got its state before its signal was connected.
    UpdateEnabled();
    connect(backup_, &QCheckBox::toggled, this, &CUpgradeSetup::UpdateEnabled);
    connect(browse_, &QPushButton::clicked, this, &CUpgradeSetup::Browse);
    connect(path_, &QLineEdit::editingFinished, this, &CUpgradeSetup::ApplyPathRule);
    connect(upgradeNow_, &QPushButton::clicked, this, [this] { StartTool(kUpgradeProgram); });
    connect(backupNow_, &QPushButton::clicked, this, [this] { StartTool(kBackUpProgram); });
}

// These two buttons start programs and alter none of the values that Store() writes.
QList<QWidget*> CUpgradeSetup::NotChanges() const {
    return {upgradeNow_, backupNow_};
}

// Only the fields of the automatic backup follow the box; the button for an immediate backup stays
// usable.
void CUpgradeSetup::UpdateEnabled() {
    bool on = backup_->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(days_), static_cast<QWidget*>(path_),
                       static_cast<QWidget*>(browse_)}) {
        w->setEnabled(on);
    }
}

void CUpgradeSetup::ApplyPathRule() {
    std::string ruled = BackupFolderFor(path_->text().trimmed().toStdString());
    // Compared with the untrimmed text, so cutting spaces alone also rewrites the field. An
    // unchanged path emits nothing, and setText does not raise editingFinished, so this does not
    // call itself again.
    if (QString::fromStdString(ruled) != path_->text()) {
        path_->setText(QString::fromStdString(ruled));
        emit changed();
    }
}

void CUpgradeSetup::Browse() {
    std::string start = path_->text().toStdString();
    std::string picked = chooseFolder(this, Lang(883), start);
    if (picked.empty()) {
        return;
    }
    path_->setText(QString::fromStdString(BackupFolderFor(picked)));
    emit changed();
}

void CUpgradeSetup::StartTool(const char* program) {
    // A missing program gets its own message with its path; the second box is for one that exists
    // but fails to start, and adds the starter's error text.
    if (!starter_.Exists(program)) {
        Boxes().message(this, starter_.PathOf(program), OwnText(kLineFileNotFound), kIconError);
        return;
    }
    std::string error;
    if (!starter_.Start(program, {}, error)) {
        Boxes().message(this,
                        OwnText(kLineProgramNotStarted, {starter_.PathOf(program)}) + "\n" + error,
                        Lang(45), kIconError);
    }
}

bool CUpgradeSetup::Store() {
    // Store() can run while the path field still has the focus, before editingFinished has applied
    // the rule.
    ApplyPathRule();
    CSettingsKey root;
    if (!root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot)) {
        Boxes().message(this, "ERROR WRITTING REGISTRY", "ERROR", kIconError);
        return false;
    }
    bool ok = root.WriteString(kNoUpgradeCheckValue, upgrade_->isChecked() ? "0" : "1");
    // The write stands left of `&& ok`, so it is tried even after an earlier one failed; a single
    // failure still makes the result false, and values already written stay.
    ok = root.WriteString(kNoPluginCheckValue, plugins_->isChecked() ? "0" : "1") && ok;
    ok = root.WriteString(kBackupAutoValue, backup_->isChecked() ? "1" : "0") && ok;
    ok = root.WriteString(kBackupDaysValue, std::to_string(days_->value())) && ok;
    ok = root.WriteString(kBackupPathValue, path_->text().toStdString()) && ok;
    if (!ok) {
        Boxes().message(this, "ERROR WRITTING REGISTRY", "ERROR", kIconError);
    }
    return ok;
}

} // namespace mornbell
