#pragma once

#include <QWidget>

#include <vector>

class QListWidget;
class QPushButton;

namespace mornbell {

// "Customize tray menu.": the configurable entries of the tray menu, chosen
// from the available ones and put in order.
class CSetupTrayMenu : public QWidget {
    Q_OBJECT
public:
    explicit CSetupTrayMenu(QWidget* parent = nullptr);

    void Add();
    void Remove();
    void MoveUp();
    void MoveDown();
    void RestoreDefaults();
    // Stores the current list; the page is unchanged afterwards.
    void Apply();
    bool HasUnappliedChanges() const { return changed_; }
    // Asks whether to save unapplied changes; Yes saves.
    void ConfirmLeave();

    std::vector<int> CurrentEntries() const;
    std::vector<int> AvailableEntries() const;
    QListWidget* AvailableList() const { return available_; }
    QListWidget* CurrentList() const { return current_; }
    QPushButton* ApplyButton() const { return apply_; }

signals:
    void changed();

private:
    void Fill(const std::vector<int>& entries);
    void MarkChanged();
    void Warn();

    QListWidget* available_;
    QListWidget* current_;
    QPushButton* apply_;
    bool changed_ = false;
};

} // namespace mornbell
