/*
 * Shows the settings tree and, beside it, the page of the selected entry. Everything is built at
 * the first show; a selection then runs through SelectionChanged, which closes the old frame
 * before OpenPage makes the new one. A timer polls the process-wide words for a rebuild or a page
 * request. busy_ is raised while a page is being left or the tree refilled, because both can bring
 * signals and ticks back into this class, and abandoned_ stops any further page from opening.
 */
#include "setup_pages/ui/setup_pp.h"

#include "common/ui/app_icons.h"
#include "common/ui/lang_text.h"
#include "core/shell_ports.h"
#include "setup_pages/ui/setup_page.h"
#include "setup_pages/ui/setup_page_frame.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace mornbell::setup_pages {
namespace {

// Data each tree item carries, since the TreeNode list it was made from is gone once Fill returns.
constexpr int kEntryRole = Qt::UserRole;
constexpr int kPageRole = Qt::UserRole + 1;
constexpr int kAccountRole = Qt::UserRole + 2;
constexpr int kImageRole = Qt::UserRole + 3;
constexpr int kOpensRole = Qt::UserRole + 4;

} // namespace

CSetupPP::CSetupPP(SetupSheetPorts ports, QWidget* parent)
    : QWidget(parent), ports_(std::move(ports)) {
    setObjectName("CSetupPP");
}

CSetupPP::~CSetupPP() {
    // Whoever ends the program asked the page's question before, if the
    // user ended it; an end of the session asks nothing.
    if (frame_ != nullptr) {
        frame_->Abandon();
    }
}

void CSetupPP::showEvent(QShowEvent* event) {
    // Runs on every show, but built_ lets only the first one through.
    Build();
    QWidget::showEvent(event);
}

void CSetupPP::Build() {
    if (built_) {
        return;
    }
    built_ = true;
    QStyle* s = style();
    images_.resize(kImageCount);
    for (int i = 0; i < kImageCount; ++i) {
        switch (i) {
        case kImageFolderClosed:
            images_[i] = s->standardIcon(QStyle::SP_DirClosedIcon);
            break;
        case kImageFolderOpen:
            images_[i] = s->standardIcon(QStyle::SP_DirOpenIcon);
            break;
        case kImageWarning:
            images_[i] = s->standardIcon(QStyle::SP_MessageBoxWarning);
            break;
        default:
            images_[i] = ProductIcon(kImageResources[i]);
            break;
        }
    }

    auto* layout = new QHBoxLayout(this);
    tree_ = new QTreeWidget;
    tree_->setObjectName("SetupTree");
    tree_->setAccessibleName(L(86));
    tree_->setHeaderHidden(true);
    tree_->setColumnCount(1);
    tree_->setIconSize(QSize(16, 16));
    tree_->setMinimumWidth(250);
    tree_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    tree_->installEventFilter(this);
    layout->addWidget(tree_, 2);
    side_ = new QWidget;
    side_->setObjectName("SetupPageSide");
    sideLayout_ = new QVBoxLayout(side_);
    sideLayout_->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(side_, 5);

    connect(tree_, &QTreeWidget::currentItemChanged, this, &CSetupPP::SelectionChanged);
    connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        // Only containers marked opensFolder swap their picture; the others keep the one from
        // AddNodes.
        if (item->data(0, kOpensRole).toBool()) {
            item->setIcon(0, images_[kImageFolderOpen]);
        }
    });
    connect(tree_, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        if (item->data(0, kOpensRole).toBool()) {
            item->setIcon(0, images_[kImageFolderClosed]);
        }
    });
    Fill();

    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &CSetupPP::Tick);
    timer_->start(1000);
}

void CSetupPP::Fill() {
    std::vector<std::string> names =
        ports_.accountNames ? ports_.accountNames() : std::vector<std::string>();
    AddNodes(nullptr, BuildSetupTree(names));
    firstBuild_ = false;
}

void CSetupPP::AddNodes(QTreeWidgetItem* parent, const std::vector<TreeNode>& nodes) {
    for (const TreeNode& n : nodes) {
        QString caption = n.entry == Entry::Account ? QString::fromStdString(n.text) : L(n.line);
        auto* item = parent != nullptr ? new QTreeWidgetItem(parent, {caption})
                                       : new QTreeWidgetItem(tree_, {caption});
        item->setIcon(0, images_[static_cast<size_t>(n.image)]);
        item->setData(0, kEntryRole, static_cast<int>(n.entry));
        item->setData(0, kPageRole, n.page);
        item->setData(0, kAccountRole, n.account);
        item->setData(0, kImageRole, n.image);
        item->setData(0, kOpensRole, n.opensFolder);
        // All accounts share one Entry value and would overwrite each other in items_, so they go
        // into a list in display order, where AccountItem finds them by position.
        if (n.entry == Entry::Account) {
            accounts_.push_back(item);
        } else {
            items_[n.entry] = item;
        }
        AddNodes(item, n.children);
    }
}

QTreeWidgetItem* CSetupPP::Item(Entry entry) const {
    auto it = items_.find(entry);
    return it == items_.end() ? nullptr : it->second;
}

QTreeWidgetItem* CSetupPP::AccountItem(int index) const {
    return index >= 0 && index < static_cast<int>(accounts_.size())
               ? accounts_[static_cast<size_t>(index)]
               : nullptr;
}

Entry CSetupPP::EntryOf(const QTreeWidgetItem* item) const {
    return item == nullptr ? Entry::None : static_cast<Entry>(item->data(0, kEntryRole).toInt());
}

QIcon CSetupPP::Image(int position) const {
    return position >= 0 && position < static_cast<int>(images_.size())
               ? images_[static_cast<size_t>(position)]
               : QIcon();
}

void CSetupPP::Select(QTreeWidgetItem* item, bool quietly) {
    // Blocking the tree's signals keeps SelectionChanged from running, so the row moves without a
    // page being closed or opened.
    if (quietly) {
        QSignalBlocker block(tree_);
        tree_->setCurrentItem(item);
    } else {
        tree_->setCurrentItem(item);
    }
}

bool CSetupPP::CloseFrame() {
    if (frame_ == nullptr) {
        return true;
    }
    // The question and the boxes of Store let timers and signals run; busy_ makes SelectionChanged
    // and Tick return meanwhile.
    ++busy_;
    bool left = frame_->Leave();
    --busy_;
    // True means no frame is left. A refused page still exists and gives false; a frame deleted
    // while the question was open gives true, and there is nothing more to delete.
    if (!left || frame_ == nullptr) {
        return frame_ == nullptr;
    }
    delete frame_.data();
    return true;
}

void CSetupPP::SelectionChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
    if (busy_ != 0) {
        return;
    }
    if (!CloseFrame()) {
        // The page refused its values: it stays, and so does its entry.
        Select(previous, true);
        return;
    }
    OpenPage(current);
    // Storing the page just left may have changed the accounts. The word is only looked at here
    // and cleared in the callback once the tree is free; if it is not, Tick finds it still set.
    if (g_setupTreeRebuild != 0) {
        // Not inside the tree's own signal: the next turn of the loop.
        QTimer::singleShot(0, this, [this] {
            if (busy_ == 0 && QApplication::activeModalWidget() == nullptr &&
                g_setupTreeRebuild.exchange(0) != 0) {
                Rebuild();
            }
        });
    }
}

void CSetupPP::OpenPage(QTreeWidgetItem* item) {
    if (item == nullptr || abandoned_) {
        return;
    }
    int page = item->data(0, kPageRole).toInt();
    // Entries without a page, or with one nobody registered, leave the right side empty.
    if (page == 0 || !ports_.pages.Has(page)) {
        return;
    }
    // Must be set before Create, because a page reads its values while it is constructed.
    if (EntryOf(item) == Entry::Account) {
        g_setupAccountIndex = item->data(0, kAccountRole).toInt();
    }
    SetupPage* built = ports_.pages.Create(page, side_);
    if (built == nullptr) {
        return;
    }
    int image = item->data(0, kImageRole).toInt();
    frame_ = new SetupPageFrame(built, item->text(0), Image(image).pixmap(16, 16), side_);
    frame_->setProperty("template", page);
    sideLayout_->addWidget(frame_);
    frame_->show();
    // Once the layout has placed the frame.
    QTimer::singleShot(0, frame_, &SetupPageFrame::WidenWindowForPage);
}

void CSetupPP::Rebuild() {
    if (!built_) {
        return;
    }
    Entry keptEntry = Entry::None;
    int keptAccount = -1;
    // A page that closed leaves nothing selected after the rebuild. One that refused its values
    // stays open, so its entry is remembered to be selected again.
    if (!CloseFrame() && tree_->currentItem() != nullptr) {
        keptEntry = EntryOf(tree_->currentItem());
        keptAccount = tree_->currentItem()->data(0, kAccountRole).toInt();
    }
    // Every expanded container, selected or not.
    std::set<Entry> expanded;
    for (const auto& [entry, item] : items_) {
        if (item->isExpanded()) {
            expanded.insert(entry);
        }
    }
    // Clearing the tree changes its current item, which would otherwise run SelectionChanged in
    // the middle of the rebuild.
    ++busy_;
    tree_->clear();
    // The pointers in both containers died with the tree's items, so they must go before Fill adds
    // new ones.
    items_.clear();
    accounts_.clear();
    Fill();
    for (Entry e : expanded) {
        if (QTreeWidgetItem* item = Item(e)) {
            // Also emits itemExpanded, which gives the new folder items their open picture.
            item->setExpanded(true);
        }
    }
    if (keptEntry != Entry::None) {
        QTreeWidgetItem* item =
            keptEntry == Entry::Account ? AccountItem(keptAccount) : Item(keptEntry);
        // Quietly, since the page is already open. An account position beyond the new list gives
        // nullptr and selects no row.
        Select(item, true);
    }
    --busy_;
}

void CSetupPP::Tick() {
    // Returning before the exchanges leaves both words set, so a request made while a box is open
    // is served by a later tick.
    if (!built_ || busy_ != 0 || abandoned_ || QApplication::activeModalWidget() != nullptr) {
        return;
    }
    // The rebuild comes first because it closes the open page and drops the selection; served
    // earlier, the requested page would be lost again. exchange reads and clears in one step, so
    // no request written in between is wiped.
    if (g_setupTreeRebuild.exchange(0) != 0) {
        Rebuild();
    }
    int request = g_setupPageToOpen.exchange(0);
    if (request != 0) {
        Serve(request);
    }
}

void CSetupPP::Serve(int request) {
    SetupRequest targets = RequestTargets(request);
    QTreeWidgetItem* target = Item(targets.select);
    // A number that is no request selects Entry::None, and nothing is expanded.
    if (target == nullptr) {
        return;
    }
    for (Entry e : targets.expand) {
        if (QTreeWidgetItem* item = Item(e)) {
            item->setExpanded(true);
        }
    }
    // Not quiet, so the open page is left through SelectionChanged with its usual question.
    Select(target, false);
    // Uses the current item and not the target, because a page that refused to close has put the
    // selection back on its own entry.
    tree_->scrollToItem(tree_->currentItem());
    tree_->setFocus(Qt::OtherFocusReason);
}

void CSetupPP::LeavePage() {
    if (frame_ != nullptr && CloseFrame()) {
        // With no current item, choosing the same entry again counts as a change and opens its
        // page anew; the blocker keeps this step itself from reaching SelectionChanged.
        QSignalBlocker block(tree_);
        tree_->setCurrentItem(nullptr);
    }
}

void CSetupPP::Abandon() {
    abandoned_ = true;
    if (frame_ != nullptr) {
        frame_->Abandon();
    }
    // There is no timer when the tab was never shown.
    if (timer_ != nullptr) {
        timer_->stop();
    }
}

bool CSetupPP::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tree_ && event->type() == QEvent::FocusIn) {
        // Restarted whenever the tree gets the focus, also when Serve sets it; the event itself
        // passes on.
        ports_.lock.RestartTimer();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace mornbell::setup_pages
