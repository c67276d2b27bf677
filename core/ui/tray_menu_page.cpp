/*
 * Edits the configurable part of the tray menu through two lists, the available entries and the
 * current ones. The lists themselves are the working state: each item holds its command number,
 * the buttons move items between or within the lists, and saving reads the numbers back in row
 * order. Moves reach the store only through Store(), while restoring the defaults resets the store
 * at once and reloads both lists from it. Ordinary commands leave the available list when they are
 * added, but the separator stays there and can be used repeatedly.
 */
#include "core/ui/tray_menu_page.h"
#include "common/ui/lang_text.h"

#include "common/language_table.h"
#include "core/tray_menu_store.h"
#include "platform/sound.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace mornbell {
namespace {

QListWidgetItem* MakeItem(int command) {
    auto* item = new QListWidgetItem(L(TrayCaptionLine(command)));
    // The entry keeps its number: saving never depends on the captions.
    item->setData(Qt::UserRole, command);
    return item;
}

// Row order is the result's order, so moving an item is enough to change what gets saved.
std::vector<int> Entries(const QListWidget* list) {
    std::vector<int> out;
    for (int i = 0; i < list->count(); ++i) {
        out.push_back(list->item(i)->data(Qt::UserRole).toInt());
    }
    return out;
}

} // namespace

CSetupTrayMenu::CSetupTrayMenu(QWidget* parent) : SetupPage(parent) {
    setObjectName("CSetupTrayMenu");
    auto* layout = new QVBoxLayout(this);

    auto* grid = new QGridLayout;
    available_ = new QListWidget;
    current_ = new QListWidget;
    available_->setObjectName("AvailableItems");
    current_->setObjectName("CurrentItems");
    grid->addWidget(new QLabel(L(907)), 0, 0);
    grid->addWidget(new QLabel(L(908)), 0, 2);
    grid->addWidget(available_, 1, 0);
    grid->addWidget(current_, 1, 2);
    auto* middle = new QVBoxLayout;
    auto* add = new QPushButton(L(909));
    auto* remove = new QPushButton(L(910));
    auto* up = new QPushButton(L(912));
    auto* down = new QPushButton(L(913));
    middle->addStretch();
    for (QPushButton* b : {add, remove, up, down}) {
        middle->addWidget(b);
    }
    middle->addStretch();
    grid->addLayout(middle, 1, 1);
    layout->addLayout(grid, 1);

    auto* row = new QHBoxLayout;
    auto* defaults = new QPushButton(L(914));
    row->addWidget(defaults);
    row->addStretch();
    layout->addLayout(row);

    connect(add, &QPushButton::clicked, this, &CSetupTrayMenu::Add);
    connect(remove, &QPushButton::clicked, this, &CSetupTrayMenu::Remove);
    connect(up, &QPushButton::clicked, this, &CSetupTrayMenu::MoveUp);
    connect(down, &QPushButton::clicked, this, &CSetupTrayMenu::MoveDown);
    connect(defaults, &QPushButton::clicked, this, &CSetupTrayMenu::RestoreDefaults);
    // A double click makes the item current before this signal arrives, so Add and Remove can work
    // from the current row and need no item argument.
    connect(available_, &QListWidget::itemDoubleClicked, this, &CSetupTrayMenu::Add);
    connect(current_, &QListWidget::itemDoubleClicked, this, &CSetupTrayMenu::Remove);

    Fill(LoadTrayMenu());
}

// Rebuilds both lists without emitting changed(). The available list gets the separator first,
// then the configurable commands that `entries` lacks: with commands 1, 2, 3 configurable and 2 in
// `entries`, it offers the separator, 1 and 3.
void CSetupTrayMenu::Fill(const std::vector<int>& entries) {
    current_->clear();
    available_->clear();
    for (int command : entries) {
        current_->addItem(MakeItem(command));
    }
    available_->addItem(MakeItem(kTraySeparator));
    for (int command : ConfigurableTrayCommands()) {
        if (std::find(entries.begin(), entries.end(), command) == entries.end()) {
            available_->addItem(MakeItem(command));
        }
    }
}

std::vector<int> CSetupTrayMenu::CurrentEntries() const {
    return Entries(current_);
}

std::vector<int> CSetupTrayMenu::AvailableEntries() const {
    return Entries(available_);
}

void CSetupTrayMenu::Warn() {
    platform::ProcessSound().PlayEvent(platform::SoundEvent::Warning);
}

void CSetupTrayMenu::Add() {
    int row = available_->currentRow();
    if (row < 0) {
        Warn();
        return;
    }
    int command = available_->item(row)->data(Qt::UserRole).toInt();
    // The separator is a template: it is copied to the current list and never taken out of this
    // one.
    if (command != kTraySeparator) {
        delete available_->takeItem(row);
    }
    // The new entry goes to the end, whatever was selected, and becomes current so that the move
    // buttons act on it next.
    current_->addItem(MakeItem(command));
    current_->setCurrentRow(current_->count() - 1);
    emit changed();
}

void CSetupTrayMenu::Remove() {
    int row = current_->currentRow();
    if (row < 0) {
        Warn();
        return;
    }
    // takeItem hands over ownership, so the item must be deleted here, after its number has been
    // read. A removed separator just disappears, as the available list still has its own.
    QListWidgetItem* item = current_->takeItem(row);
    int command = item->data(Qt::UserRole).toInt();
    delete item;
    if (command != kTraySeparator) {
        available_->addItem(MakeItem(command));
    }
    emit changed();
}

void CSetupTrayMenu::MoveUp() {
    int row = current_->currentRow();
    // Covers both no selection (-1) and the top row (0).
    if (row <= 0) {
        Warn();
        return;
    }
    current_->insertItem(row - 1, current_->takeItem(row));
    current_->setCurrentRow(row - 1);
    emit changed();
}

void CSetupTrayMenu::MoveDown() {
    int row = current_->currentRow();
    if (row < 0 || row >= current_->count() - 1) {
        Warn();
        return;
    }
    // The item is taken out before it is inserted, so row + 1 counts in the shortened list: moving
    // B in A, B, C leaves A, C, and inserting at 2 gives A, C, B.
    current_->insertItem(row + 1, current_->takeItem(row));
    current_->setCurrentRow(row + 1);
    emit changed();
}

void CSetupTrayMenu::RestoreDefaults() {
    ResetTrayMenu();
    Fill(LoadTrayMenu());
}

bool CSetupTrayMenu::Store() {
    // On failure the lists stay as they are, so the user's choice is not lost.
    if (!SaveTrayMenu(CurrentEntries())) {
        Warn();
        return false;
    }
    return true;
}

} // namespace mornbell
