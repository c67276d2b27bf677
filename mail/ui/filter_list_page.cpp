/*
 * Lists the mail filters of the data folder and runs the actions on them, next to a switch for
 * filtering as a whole. Reload builds the rows from LoadFilters and keeps the file path in each
 * row; editing and deleting read the paths back from the selected rows, work on the files and call
 * Reload again. Those actions take effect at once, while the switch is written when Store is
 * called. The editor is reached through a hook that has to be set before adding or editing does
 * anything.
 */
#include "mail/ui/filter_list_page.h"

#include "common/settings_key.h"
#include "mail/mail_settings.h"
#include "mail/spam_filter.h"
#include "mail/ui/mail_setup_support.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>

namespace mornbell::mail {
namespace {

// A column caption from a form label: "String:" -> "String".
QString Caption(int line) {
    // Outer blanks go first, because the loop looks at the very last character. It repeats, so a
    // label such as "Action..." loses all three dots.
    QString text = L(line).trimmed();
    while (text.endsWith(':') || text.endsWith('.')) {
        text.chop(1);
    }
    return text;
}

} // namespace

FilterEditorHook& FilterEditor() {
    // Handed out by reference so that the editor can be assigned to it. Until then the function is
    // empty and calling it would throw, which is why AddFilter and EditSelected test it first.
    static FilterEditorHook hook;
    return hook;
}

CFilterListPage::CFilterListPage(std::string dataFolder, QWidget* parent)
    : SetupPage(parent), dataFolder_(std::move(dataFolder)) {
    setObjectName("CFilterListPage");
    auto* layout = new QVBoxLayout(this);
    enable_ = new QCheckBox(L(198));
    enable_->setObjectName("enable");
    layout->addWidget(enable_);
    list_ = new QTreeWidget;
    list_->setRootIsDecorated(false);
    list_->setAccessibleName(L(100));
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setHeaderLabels({Caption(185), Caption(186), Caption(187), Caption(175)});
    layout->addWidget(list_, 1);
    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(L(199));
    auto* edit = new QPushButton(L(200));
    auto* remove = new QPushButton(L(201));
    fileButtons_ = {add, edit, remove};
    buttons->addWidget(add);
    buttons->addWidget(edit);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    CSettingsKey root;
    enable_->setChecked(root.Open(Hive::CurrentUser, kSettingsRoot) &&
                        root.Number(kFiltersEnabledValue) != 0);
    Reload();

    // setChecked does not emit clicked, so loading the stored state above and the update in
    // AddFilter do not mark the page as changed.
    connect(enable_, &QCheckBox::clicked, this, &CFilterListPage::MarkChanged);
    connect(add, &QPushButton::clicked, this, &CFilterListPage::AddFilter);
    connect(edit, &QPushButton::clicked, this, &CFilterListPage::EditSelected);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, &CFilterListPage::EditSelected);
    connect(remove, &QPushButton::clicked, this, &CFilterListPage::DeleteSelected);
}

void CFilterListPage::Reload() {
    list_->clear();
    for (const LoadedFilter& f : LoadFilters(dataFolder_)) {
        auto* item =
            new QTreeWidgetItem(list_, {QString::fromStdString(f.filter.m_strText),
                                        QString::fromStdString(FieldText(f.filter.m_nField)),
                                        QString::fromStdString(ActionText(f.filter.m_nAction)),
                                        L(f.filter.m_bCaseSensitive ? 195 : 196)});
        // The path identifies the row for SelectedPaths; two filters with the same text stay
        // distinct.
        item->setData(0, Qt::UserRole, QString::fromStdString(f.path));
    }
}

std::vector<std::string> CFilterListPage::SelectedPaths() const {
    std::vector<std::string> paths;
    for (QTreeWidgetItem* item : list_->selectedItems()) {
        paths.push_back(item->data(0, Qt::UserRole).toString().toStdString());
    }
    return paths;
}

void CFilterListPage::AddFilter() {
    if (!FilterEditor() || !FilterEditor()(this, std::string())) {
        return;
    }
    Reload();
    // The editor offered to switch filtering on; show what it stored.
    CSettingsKey key;
    // Only a stored "on" is taken over. Otherwise the box keeps its state, including a tick that
    // is not stored yet.
    if (key.Open(Hive::CurrentUser, kSettingsRoot) && key.Number(kFiltersEnabledValue) != 0) {
        enable_->setChecked(true);
    }
}

void CFilterListPage::EditSelected() {
    std::vector<std::string> paths = SelectedPaths();
    // The editor takes one file, so nothing happens with no row or several rows selected.
    if (paths.size() == 1 && FilterEditor() && FilterEditor()(this, paths.front())) {
        Reload();
    }
}

void CFilterListPage::DeleteSelected() {
    std::vector<std::string> paths = SelectedPaths();
    if (paths.empty()) {
        return;
    }
    for (const std::string& path : paths) {
        std::remove(path.c_str());
    }
    Reload();
}

void CFilterListPage::MarkChanged() {
    emit changed();
}

bool CFilterListPage::Store() {
    CSettingsKey root;
    if (root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot)) {
        root.WriteString(kFiltersEnabledValue, enable_->isChecked() ? "1" : "0");
        return true;
    }
    return false;
}

} // namespace mornbell::mail
