/*
 * Builds the page where the user edits the kill list, picks from the open browser windows, sets
 * the switch and the interval and sees what was closed. An edit goes to the stored settings first
 * and then to PopupKiller, whose listChanged signal makes the page fill its tree again from the
 * store. Each tree item keeps the exact flag it was read with, because the check box may already
 * show another one while the entry must still be found by its stored form. A toggled box is
 * written after a short delay through RewriteToggled.
 */
#include "popupkiller/ui/popup_killer_pp.h"

#include "common/confirmation.h"
#include "common/own_lines.h"
#include "common/settings_key.h"
#include "common/ui/confirm_dialog.h"
#include "common/ui/lang_text.h"
#include "platform/ui/message_box.h"
#include "popupkiller/browser_classes.h"
#include "popupkiller/kill_list.h"
#include "popupkiller/title_trim.h"
#include "popupkiller/ui/popup_killer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <set>

namespace mornbell::popupkiller {
namespace {

// Each further click on the same box starts this time again, so a box toggled there and back in
// time is not rewritten.
constexpr int kToggleDelayMs = 500;
// Where an item keeps the stored form it was read with.
constexpr int kStoredRole = Qt::UserRole + 1;

QLabel* Caption(int line, QWidget* parent) {
    auto* label = new QLabel(L(line), parent);
    QFont f = label->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.2);
    label->setFont(f);
    return label;
}

int Confirm(ConfirmSetup s, QWidget* parent) {
    CConfirmDialog box(std::move(s), parent);
    return box.Run();
}

void Warn(const std::string& text, QWidget* parent) {
    platform::ShowMessageBox(text, Lang(46), kIconWarning, parent);
}

} // namespace

CPopupKillerPP::CPopupKillerPP(PopupKiller& killer, std::function<void()> openAdvanced,
                               QWidget* parent)
    : QWidget(parent), killer_(killer) {
    setObjectName("CPopupKillerPP");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Caption(220, this));

    notice_ = new QLabel(this);
    notice_->setObjectName("killerNotice");
    notice_->setWordWrap(true);
    notice_->setFrameShape(QFrame::StyledPanel);
    notice_->setMargin(6);
    layout->addWidget(notice_);

    auto* lists = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(L(221), this));
    tree_ = new QTreeWidget(this);
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(false);
    left->addWidget(tree_, 1);
    edit_ = new QLineEdit(this);
    left->addWidget(edit_);
    auto* editButtons = new QHBoxLayout;
    auto* add = new QPushButton(L(226), this);
    auto* del = new QPushButton(L(227), this);
    editButtons->addWidget(add);
    editButtons->addWidget(del);
    left->addLayout(editButtons);
    lists->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel(L(222), this));
    windows_ = new QListWidget(this);
    right->addWidget(windows_, 1);
    addWindow_ = new QPushButton(L(228), this);
    refresh_ = new QPushButton(L(229), this);
    right->addWidget(addWindow_);
    right->addWidget(refresh_);
    lists->addLayout(right, 1);
    layout->addLayout(lists, 3);

    auto* settings = new QGridLayout;
    enable_ = new QCheckBox(L(223), this);
    state_ = new QLabel(this);
    settings->addWidget(enable_, 0, 0);
    settings->addWidget(state_, 0, 1);
    settings->addWidget(new QLabel(L(224), this), 1, 0);
    interval_ = new QComboBox(this);
    for (int i = 1; i <= 10; ++i) {
        interval_->addItem(QString::number(i));
    }
    settings->addWidget(interval_, 1, 1);
    settings->addWidget(new QLabel(L(225), this), 2, 0);
    counter_ = new QLabel(this);
    counter_->setObjectName("killerCounter");
    settings->addWidget(counter_, 2, 1);
    advanced_ = new QPushButton(QString::fromStdString(OwnText(kLineKillerAdvanced)), this);
    // Spans the three rows of settings at the right edge; the stretch of column 2 pushes it there.
    settings->addWidget(advanced_, 0, 3, 3, 1, Qt::AlignRight | Qt::AlignTop);
    settings->setColumnStretch(2, 1);
    layout->addLayout(settings);

    layout->addWidget(new QLabel(QString::fromStdString(OwnText(kLineRecentClosed)), this));
    recent_ = new QTreeWidget(this);
    recent_->setRootIsDecorated(false);
    recent_->setHeaderLabels({QString::fromStdString(OwnText(kLineRecentTime)),
                              QString::fromStdString(OwnText(kLineRecentTitle)),
                              QString::fromStdString(OwnText(kLineRecentEntry))});
    recent_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    recent_->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    layout->addWidget(recent_, 2);

    toggleTimer_ = new QTimer(this);
    toggleTimer_->setSingleShot(true);
    toggleTimer_->setInterval(kToggleDelayMs);

    ReadSwitches();

    connect(add, &QPushButton::clicked, this, [this] { AddFromEdit(); });
    connect(edit_, &QLineEdit::returnPressed, this, [this] { AddFromEdit(); });
    connect(del, &QPushButton::clicked, this, &CPopupKillerPP::DeleteSelected);
    connect(addWindow_, &QPushButton::clicked, this, &CPopupKillerPP::AddSelectedWindow);
    connect(refresh_, &QPushButton::clicked, this, &CPopupKillerPP::RefreshWindows);
    connect(enable_, &QCheckBox::toggled, this, &CPopupKillerPP::EnableToggled);
    // The activated signal comes only from a choice by the user, so the setCurrentIndex in
    // ReadSwitches writes nothing back.
    connect(interval_, &QComboBox::activated, this, &CPopupKillerPP::IntervalChosen);
    connect(tree_, &QTreeWidget::itemChanged, this, &CPopupKillerPP::ItemChanged);
    connect(toggleTimer_, &QTimer::timeout, this, &CPopupKillerPP::RewriteToggled);
    connect(advanced_, &QPushButton::clicked, this, [open = std::move(openAdvanced)] {
        if (open) {
            open();
        }
    });
    // These signals arrive queued from the engine's closes, so the labels and lists are touched on
    // the UI side only.
    connect(&killer_, &PopupKiller::windowClosed, this, [this] {
        ShowCounter();
        ShowRecent();
    });
    // Edits made on this page come back this way too, through ReloadList, so their handlers do not
    // fill the tree themselves.
    connect(&killer_, &PopupKiller::listChanged, this, &CPopupKillerPP::ReloadTree);
    connect(&killer_, &PopupKiller::settingsRead, this, [this] {
        ReadSwitches();
        ShowCounter();
        ShowState();
    });

    ReloadTree();
    ShowCounter();
    ShowRecent();
    ShowState();
}

void CPopupKillerPP::ReadSwitches() {
    CSettingsKey key;
    key.OpenOrCreate(Hive::CurrentUser, kWindowsToKillKey);
    // Without the blocker, setChecked would run EnableToggled and store the value that was just
    // read.
    QSignalBlocker quiet(enable_);
    enable_->setChecked(key.Number("ENABLED") != 0);
    long howOften = key.Number("HOW_OFTEN");
    // The index is one less than the seconds: 7 selects item 6. A value outside 1 to 10 selects
    // item 3, the 4 seconds that the engine takes for values below 1; the stored value is not
    // changed.
    interval_->setCurrentIndex(howOften >= 1 && howOften <= 10 ? static_cast<int>(howOften) - 1
                                                               : 3);
}

void CPopupKillerPP::ShowState() {
    // Reads the check box and not the settings, so the box must be up to date before this is
    // called.
    state_->setText(L(enable_->isChecked() ? 105 : 106));
    switch (killer_.Display()) {
    case platform::DisplayKind::None:
        // The kill list stays editable without a display; only the parts that need the engine or
        // its windows are locked.
        notice_->setText(QString::fromStdString(OwnText(kLineKillerNoDisplay)));
        notice_->show();
        // The stored switch stays as it is for a desktop where it works.
        for (QWidget* w : {static_cast<QWidget*>(windows_), static_cast<QWidget*>(addWindow_),
                           static_cast<QWidget*>(refresh_), static_cast<QWidget*>(enable_),
                           static_cast<QWidget*>(interval_)}) {
            w->setEnabled(false);
        }
        break;
    case platform::DisplayKind::XWayland:
        notice_->setText(QString::fromStdString(OwnText(kLineKillerXWayland)));
        notice_->show();
        break;
    case platform::DisplayKind::X11:
        notice_->hide();
        break;
    }
}

void CPopupKillerPP::ReloadTree() {
    // Filling sets texts, flags and check states, and each of these can emit itemChanged. The flag
    // keeps ItemChanged from taking them for clicks by the user.
    filling_ = true;
    // Done before clear, which deletes the items: toggled_ would otherwise point to a deleted one
    // when the timer fires. A toggle not yet written is dropped, and the box shows the stored
    // state again.
    toggleTimer_->stop();
    toggled_ = nullptr;
    tree_->clear();
    std::vector<KillEntry> entries;
    ReadKillList(entries);
    for (const KillEntry& e : entries) {
        auto* item = new QTreeWidgetItem(tree_, {QString::fromStdString(e.text)});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, e.exact ? Qt::Checked : Qt::Unchecked);
        item->setData(0, kStoredRole, e.exact);
    }
    filling_ = false;
}

bool CPopupKillerPP::AddFromEdit() {
    std::string text = edit_->text().toStdString();
    if (text.empty()) {
        return false;
    }
    // Only unchecked items count as duplicates, since a new entry is stored without the marker. An
    // exact entry "News" does not stop a new "News" that matches parts of titles. This check comes
    // before the question about short texts, so a duplicate is reported without asking.
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree_->topLevelItem(i);
        if (item->text(0).toStdString() == text && item->checkState(0) == Qt::Unchecked) {
            tree_->setCurrentItem(item);
            Warn(Lang(541), this);
            return false;
        }
    }
    if (TooShortEntry(text)) {
        ConfirmSetup s;
        s.valueName = "PopupKiller_DONT_inform_about_risk_of_too_short_names";
        s.message = Lang(540);
        s.title = Lang(46);
        s.iconKind = kIconWarning;
        s.buttonSet = kButtonsYesNo;
        s.checkText = Lang(429);
        s.enlargeSteps = 12;
        // With any other answer the text stays in the field and can be made longer.
        if (Confirm(s, this) != 1) {
            return false;
        }
    }
    // The list in the store is checked again here, which also catches an entry that was added
    // after the tree was filled. Only Done gets past the switch; the other results leave the text
    // in the field.
    switch (AddEntry(text, false)) {
    case EditResult::Done:
        break;
    case EditResult::Duplicate:
        Warn(Lang(541), this);
        return false;
    case EditResult::Full:
        Warn(OwnText(kLineKillListFull), this);
        return false;
    case EditResult::NotFound:
    case EditResult::StoreFailed:
        Warn(OwnText(kLineKillListNotStored), this);
        return false;
    }
    edit_->clear();
    killer_.ReloadList();
    return true;
}

void CPopupKillerPP::DeleteSelected() {
    QTreeWidgetItem* item = tree_->currentItem();
    if (!item) {
        return;
    }
    ConfirmSetup s;
    s.valueName = "POPUP_KILLER_DELETE_QUESTION";
    s.message = "\n" + Lang(26);
    s.title = Lang(719);
    s.iconKind = kIconWarning;
    s.buttonSet = kButtonsYesNo;
    s.checkText = Lang(429);
    if (Confirm(s, this) != 1) {
        return;
    }
    // The flag read from the store is used, not the check box, which may have been toggled a
    // moment ago. An entry stored as "#@#!#News" would not be found under "News" if its box had
    // just been cleared.
    bool exact = item->data(0, kStoredRole).toBool();
    EditResult r = DeleteEntry(item->text(0).toStdString(), exact);
    // An entry that is no longer there needs no message: the reload below shows the list without
    // it.
    if (r == EditResult::StoreFailed) {
        Warn(OwnText(kLineKillListNotStored), this);
    }
    killer_.ReloadList();
}

void CPopupKillerPP::ItemChanged(QTreeWidgetItem* item) {
    if (filling_) {
        return;
    }
    if (toggled_ && toggled_ != item) {
        RewriteToggled();
    }
    toggled_ = item;
    toggleTimer_->start();
}

void CPopupKillerPP::RewriteToggled() {
    // ItemChanged may call this before the delay is over, so the timer is stopped and the pending
    // item taken out first.
    toggleTimer_->stop();
    QTreeWidgetItem* item = toggled_;
    toggled_ = nullptr;
    if (!item) {
        return;
    }
    bool was = item->data(0, kStoredRole).toBool();
    bool now = item->checkState(0) == Qt::Checked;
    // The box is back where it was, or something else about the item changed; there is nothing to
    // store and no reason to show the box.
    if (was == now) {
        return;
    }
    ConfirmSetup s;
    s.valueName = "PopupKiller_DONT_inform_about_meaning_of_check_boxes";
    s.message = Lang(542) + "\n" + Lang(543);
    s.title = Lang(404);
    s.iconKind = kIconInformation;
    s.checkText = Lang(427);
    s.enlargeSteps = 15;
    // The answer is not used: this box only explains what the check marks mean, and the change is
    // written in any case.
    Confirm(s, this);
    std::string text = item->text(0).toStdString();
    // The text stays the same and only the marker comes or goes: checking "News" turns its stored
    // form into "#@#!#News".
    EditResult r = ChangeEntry(text, was, text, now);
    if (r == EditResult::Done) {
        // This emits itemChanged again and restarts the timer; the ReloadList below stops it
        // through ReloadTree.
        item->setData(0, kStoredRole, now);
    } else if (r == EditResult::StoreFailed) {
        Warn(OwnText(kLineKillListNotStored), this);
    }
    // Needed after a refusal too: if the other form is already on the list, the reload sets the
    // check box back to what is stored.
    killer_.ReloadList();
}

void CPopupKillerPP::RefreshWindows() {
    windows_->clear();
    std::vector<std::string> classes = ReadClassList();
    // With no browser class chosen there is nothing to look for, so the user is told and no
    // connection is opened.
    if (classes.empty()) {
        ConfirmSetup s;
        s.valueName = "DONT_SHOW_echoer_enable_at_lease_one_browser";
        s.message = Lang(512);
        s.title = Lang(404);
        s.iconKind = kIconInformation;
        s.countdownSeconds = 30;
        Confirm(s, this);
        return;
    }
    // A connection of its own for this one scan, closed on return; the engine's connection is used
    // by its thread.
    std::unique_ptr<platform::ForeignWindows> windows = killer_.OpenWindows();
    if (!windows) {
        return;
    }
    std::set<std::string> seen;
    for (const platform::ForeignWindow& w : windows->List()) {
        if (!IsBrowserWindow(w, classes)) {
            continue;
        }
        // Trimmed as the engine trims it, so an entry made from this list is compared with the
        // same text. Windows that share a title are listed once.
        std::string title = TrimTitle(w.title);
        if (!title.empty() && seen.insert(title).second) {
            windows_->addItem(QString::fromStdString(title));
        }
    }
}

void CPopupKillerPP::AddSelectedWindow() {
    QListWidgetItem* item = windows_->currentItem();
    if (!item) {
        return;
    }
    // Goes through the edit field so that the same checks apply as for typed text. If the entry is
    // refused, the title stays there to be edited.
    edit_->setText(item->text());
    AddFromEdit();
}

void CPopupKillerPP::EnableToggled(bool on) {
    CSettingsKey key;
    if (!key.OpenOrCreate(Hive::CurrentUser, kWindowsToKillKey) ||
        !key.WriteString("ENABLED", on ? "1" : "0")) {
        Warn(OwnText(kLineKillListNotStored), this);
    }
    // The engine follows the check box even when storing failed; the choice then holds until the
    // settings are read again.
    killer_.SetEnabled(on);
    ShowState();
}

void CPopupKillerPP::IntervalChosen(int index) {
    // The items start at 1 second, so index 0 is stored as "1" and index 3 as "4".
    std::string seconds = std::to_string(index + 1);
    CSettingsKey key;
    if (!key.OpenOrCreate(Hive::CurrentUser, kWindowsToKillKey) ||
        !key.WriteString("HOW_OFTEN", seconds)) {
        Warn(OwnText(kLineKillListNotStored), this);
    }
    killer_.SetInterval(index + 1);
}

void CPopupKillerPP::ShowCounter() {
    CSettingsKey key;
    // Open does not create the key, so the counter shows 0 as long as there is none.
    long killed = key.Open(Hive::CurrentUser, kWindowsToKillKey) ? key.Number("NO_OF_KILLED") : 0;
    counter_->setText(QString::number(killed));
}

void CPopupKillerPP::ShowRecent() {
    recent_->clear();
    for (const ClosedWindow& c : killer_.RecentClosed()) {
        // An empty entry means the window was closed in kill-all mode, where no entry is matched,
        // so a fixed text stands in its place.
        QString entry = c.entry.empty() ? QString::fromStdString(OwnText(kLineKillAllEntry))
                                        : QString::fromStdString(c.entry);
        if (entry.startsWith(kExactMarker)) {
            // The 5 is the length of kExactMarker and must change with it: "#@#!#News" is shown as
            // "= News".
            entry = "= " + entry.mid(5);
        }
        QString when = QDateTime::fromSecsSinceEpoch(c.when).toString("yyyy-MM-dd HH:mm:ss");
        new QTreeWidgetItem(recent_, {when, QString::fromStdString(c.title), entry});
    }
}

} // namespace mornbell::popupkiller
