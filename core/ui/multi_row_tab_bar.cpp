/*
 * Lays checkable buttons out in rows and acts as an exclusive tab selector. Arrange does all the
 * geometry: with move set it places the buttons, without it the size hints use it only to measure.
 * A click reports the button's index through currentChanged.
 */
#include "core/ui/multi_row_tab_bar.h"

#include <QButtonGroup>
#include <QResizeEvent>
#include <QToolButton>

#include <algorithm>

namespace mornbell {

MultiRowTabBar::MultiRowTabBar(QWidget* parent) : QWidget(parent), group_(new QButtonGroup(this)) {
    setObjectName("MultiRowTabBar");
    group_->setExclusive(true);
    // idClicked comes from clicks, not from setChecked, so SetCurrent can follow another widget
    // without sending a signal back.
    connect(group_, &QButtonGroup::idClicked, this, &MultiRowTabBar::currentChanged);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void MultiRowTabBar::AddTab(const QIcon& icon, const QString& caption) {
    auto* b = new QToolButton(this);
    b->setText(caption);
    b->setIcon(icon);
    b->setCheckable(true);
    b->setAutoRaise(false);
    b->setToolButtonStyle(icon.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
    // The button's id is its position in buttons_, which is the index that currentChanged reports.
    group_->addButton(b, static_cast<int>(buttons_.size()));
    buttons_.push_back(b);
    b->show();
    updateGeometry();
    Arrange(width(), true);
}

void MultiRowTabBar::SetCurrent(int index) {
    if (index >= 0 && index < Count()) {
        buttons_[index]->setChecked(true);
    }
}

int MultiRowTabBar::Arrange(int width, bool move) const {
    int x = 0;
    int y = 0;
    int rowHeight = 0;
    rows_ = buttons_.empty() ? 0 : 1;
    for (QToolButton* b : buttons_) {
        QSize s = b->sizeHint();
        // The test for x > 0 keeps a button wider than the whole bar on a row of its own instead
        // of leaving an empty row before it. With width 200 and buttons of 90, the third would end
        // at 270 and starts row two.
        if (x > 0 && x + s.width() > width) {
            x = 0;
            y += rowHeight;
            rowHeight = 0;
            ++rows_;
        }
        if (move) {
            b->setGeometry(x, y, s.width(), s.height());
        }
        x += s.width();
        rowHeight = std::max(rowHeight, s.height());
    }
    return y + rowHeight;
}

int MultiRowTabBar::heightForWidth(int width) const {
    return Arrange(width, false);
}

QSize MultiRowTabBar::sizeHint() const {
    int w = 0;
    for (QToolButton* b : buttons_) {
        w += b->sizeHint().width();
    }
    return {w, heightForWidth(std::max(w, 1))};
}

QSize MultiRowTabBar::minimumSizeHint() const {
    int w = 0;
    for (QToolButton* b : buttons_) {
        w = std::max(w, b->sizeHint().width());
    }
    // The least width is that of the widest button, but the height is taken at the present width,
    // so a wide bar does not demand the height of a fully stacked one.
    return {w, heightForWidth(std::max(width(), w))};
}

void MultiRowTabBar::resizeEvent(QResizeEvent* event) {
    int before = rows_;
    Arrange(event->size().width(), true);
    if (rows_ != before) {
        updateGeometry();
    }
}

} // namespace mornbell
