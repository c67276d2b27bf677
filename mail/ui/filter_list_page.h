#pragma once

#include "setup_pages/ui/setup_page.h"

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QTreeWidget;

namespace mornbell::mail {

// Opens the filter editor for a filter file, or for a new filter when the
// path is empty; true when it saved a filter. The editor fills it in.
using FilterEditorHook = std::function<bool(QWidget* parent, const std::string& path)>;
FilterEditorHook& FilterEditor();

// The list of mail filter files with their text, part, action and case
// rule, and the switch that turns filtering on. Hosted by the setup sheet,
// which calls Store.
class CFilterListPage : public setup_pages::SetupPage {
    Q_OBJECT
public:
    explicit CFilterListPage(std::string dataFolder, QWidget* parent = nullptr);

    void Reload();
    void AddFilter();
    void EditSelected();
    // Removes the files of the selected rows.
    void DeleteSelected();
    std::vector<std::string> SelectedPaths() const;
    QTreeWidget* List() const { return list_; }

    bool Store() override;
    // Adding, editing and deleting act on the filter files at once.
    QList<QWidget*> NotChanges() const override { return fileButtons_; }

private:
    void MarkChanged();

    std::string dataFolder_;
    QTreeWidget* list_;
    QCheckBox* enable_;
    QList<QWidget*> fileButtons_;
};

} // namespace mornbell::mail
