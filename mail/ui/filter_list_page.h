#pragma once

#include <QWidget>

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
// which calls Apply.
class CFilterListPage : public QWidget {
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

    void Apply();
    bool Changed() const { return changed_; }

signals:
    void changed();

private:
    void MarkChanged();

    std::string dataFolder_;
    QTreeWidget* list_;
    QCheckBox* enable_;
    bool changed_ = false;
};

} // namespace mornbell::mail
