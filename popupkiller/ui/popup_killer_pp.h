#pragma once

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace mornbell::popupkiller {

class PopupKiller;

// The window killer's tab: the kill list with its check boxes (ticked = the
// whole title), the current browser windows, the switch, the interval, the
// counter, the windows closed lately and the way to the advanced pages.
class CPopupKillerPP : public QWidget {
    Q_OBJECT
public:
    CPopupKillerPP(PopupKiller& killer, std::function<void()> openAdvanced,
                   QWidget* parent = nullptr);

    // The entry text in the edit field is added; false when refused.
    bool AddFromEdit();
    void DeleteSelected();
    // Fills the list of current browser windows (the one-pass scan).
    void RefreshWindows();
    void AddSelectedWindow();
    // Reads the kill list again (after a change from another program).
    void ReloadTree();

    QTreeWidget* Tree() const { return tree_; }
    QLineEdit* Edit() const { return edit_; }
    QListWidget* Windows() const { return windows_; }
    QCheckBox* EnableBox() const { return enable_; }
    QComboBox* Interval() const { return interval_; }
    QLabel* Counter() const { return counter_; }
    QLabel* Notice() const { return notice_; }
    QTreeWidget* Recent() const { return recent_; }
    QPushButton* AdvancedButton() const { return advanced_; }

private:
    void EnableToggled(bool on);
    void IntervalChosen(int index);
    void ItemChanged(QTreeWidgetItem* item);
    void RewriteToggled();
    void ShowCounter();
    void ShowRecent();
    void ShowState();
    void ReadSwitches();

    PopupKiller& killer_;
    QTreeWidget* tree_;
    QLineEdit* edit_;
    QListWidget* windows_;
    QCheckBox* enable_;
    QLabel* state_;
    QComboBox* interval_;
    QLabel* counter_;
    QLabel* notice_;
    QTreeWidget* recent_;
    QPushButton* advanced_;
    QPushButton* addWindow_;
    QPushButton* refresh_;
    QTimer* toggleTimer_;
    QTreeWidgetItem* toggled_ = nullptr;
    bool filling_ = false;
};

} // namespace mornbell::popupkiller
