#pragma once

#include <QList>
#include <QWidget>

#include <functional>
#include <map>

namespace mornbell::setup_pages {

// One settings page of the configuration tab. The frame that hosts it
// (heading with the entry's icon, Apply, the changed mark, the question on
// leaving) is the same for every page, so a page only shows its values,
// stores them, and names the controls that never count as a change.
//
// A page reads its values when it is constructed. It has no Apply button
// and asks nothing on leaving: the frame does both.
class SetupPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // Stores the page's values. False when the page refused them (it has
    // told the user why); the page then stays open and marked as changed.
    virtual bool Store() = 0;

    // Controls whose commands do not mark the page as changed: test and
    // preview buttons and the like.
    virtual QList<QWidget*> NotChanges() const { return {}; }

signals:
    // The page changed a value by itself (a picked colour, a captured
    // window class): marks it as changed like a control command does.
    void changed();
    // Nothing of the page is left to store (it deleted what it showed):
    // clears the changed mark, so leaving asks nothing.
    void settled();
};

// Builds a page as a child of `parent`.
using PageFactory = std::function<SetupPage*(QWidget* parent)>;

// The pages by template number. The program registers each page in one
// line; a template without a page leaves the right side of the tab empty.
class SetupPageTable {
public:
    void Register(int templateNumber, PageFactory factory);
    bool Has(int templateNumber) const;
    // Null for a template that no page has registered.
    SetupPage* Create(int templateNumber, QWidget* parent) const;

private:
    std::map<int, PageFactory> factories_;
};

} // namespace mornbell::setup_pages
