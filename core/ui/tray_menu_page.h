#pragma once

#include "setup_pages/ui/setup_page.h"

#include <vector>

class QListWidget;

namespace mornbell {

// "Customize tray menu.": the configurable entries of the tray menu, chosen
// from the available ones and put in order.
class CSetupTrayMenu : public setup_pages::SetupPage {
    Q_OBJECT
public:
    explicit CSetupTrayMenu(QWidget* parent = nullptr);

    void Add();
    void Remove();
    void MoveUp();
    void MoveDown();
    void RestoreDefaults();
    // Stores the current list.
    bool Store() override;

    std::vector<int> CurrentEntries() const;
    std::vector<int> AvailableEntries() const;
    QListWidget* AvailableList() const { return available_; }
    QListWidget* CurrentList() const { return current_; }

private:
    void Fill(const std::vector<int>& entries);
    void Warn();

    QListWidget* available_;
    QListWidget* current_;
};

} // namespace mornbell
