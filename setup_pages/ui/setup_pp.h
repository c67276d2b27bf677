#pragma once

#include "setup_pages/setup_tree.h"
#include "setup_pages/ui/setup_page_frame.h"

#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace mornbell {
class SecurityLock;
}

namespace mornbell::setup_pages {

class SetupPageTable;

// What the configuration tab needs from the program around it.
struct SetupSheetPorts {
    const SetupPageTable& pages;
    SecurityLock& lock;
    // Short names of the mail accounts, in list order.
    std::function<std::vector<std::string>()> accountNames;
};

// The configuration tab: the tree of settings on the left, the one page of
// the selected entry on the right. Built the first time it is shown; from
// then on a one-second timer serves g_setupTreeRebuild and the requests
// of g_setupPageToOpen.
class CSetupPP : public QWidget {
    Q_OBJECT
public:
    explicit CSetupPP(SetupSheetPorts ports, QWidget* parent = nullptr);
    ~CSetupPP() override;

    // Builds the tree and starts the timer once (also what showing does).
    void Build();
    bool Built() const { return built_; }

    // One tick of the timer: the rebuild, then the waiting request. Does
    // nothing while a box of the page (its question, a colour chooser) is
    // open, so that the page is never destroyed under its own feet.
    void Tick();

    // Leaves the current page with its question (the user's Exit).
    void LeavePage();
    // The session ends: the page goes without a question or a store.
    void Abandon();

    QTreeWidget* Tree() const { return tree_; }
    SetupPageFrame* CurrentFrame() const { return frame_; }
    QTreeWidgetItem* Item(Entry entry) const;
    QTreeWidgetItem* AccountItem(int index) const;
    Entry EntryOf(const QTreeWidgetItem* item) const;
    // The picture at a position of the image list.
    QIcon Image(int position) const;
    void Rebuild();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Fill();
    void AddNodes(QTreeWidgetItem* parent, const std::vector<TreeNode>& nodes);
    void SelectionChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void OpenPage(QTreeWidgetItem* item);
    bool CloseFrame();
    void Serve(int request);
    void Select(QTreeWidgetItem* item, bool quietly);

    SetupSheetPorts ports_;
    QTreeWidget* tree_ = nullptr;
    QWidget* side_ = nullptr;
    QVBoxLayout* sideLayout_ = nullptr;
    QTimer* timer_ = nullptr;
    QPointer<SetupPageFrame> frame_;
    std::vector<QIcon> images_;
    std::map<Entry, QTreeWidgetItem*> items_;
    std::vector<QTreeWidgetItem*> accounts_;
    bool built_ = false;
    bool firstBuild_ = true;
    // A question or store of the page is under way (its box may be open).
    int busy_ = 0;
    bool abandoned_ = false;
};

} // namespace mornbell::setup_pages
