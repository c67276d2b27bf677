/*
 * Builds a styled label and puts it into a menu as a disabled widget action, since an ordinary
 * menu entry has no gradient background of its own. Colours are read from the palette when the
 * title is added.
 */
#include "common/ui/menu_title.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QWidgetAction>

namespace mornbell {

void AddTrayMenuTitle(QMenu& menu, const QString& title) {
    auto* label = new QLabel(title);
    QFont bold = QApplication::font("QMenu");
    bold.setWeight(QFont::Bold);
    label->setFont(bold);
    QPalette pal = QApplication::palette();
    QColor from = pal.color(QPalette::Active, QPalette::Highlight);
    QColor to = from.lighter(160);
    QColor text = pal.color(QPalette::Active, QPalette::HighlightedText);
    label->setStyleSheet(QString("QLabel { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
                                 "stop:0 %1, stop:1 %2); color: %3; padding: 1px 5px; }")
                             .arg(from.name(), to.name(), text.name()));
    QFontMetrics fm(bold);
    int check = menu.style()->pixelMetric(QStyle::PM_IndicatorWidth);
    // Style sheet padding takes 5 pixels at each side and 1 above and below, hence the 10 and 2.
    label->setMinimumSize(fm.horizontalAdvance(title) + check + 10, fm.height() + 2);
    // The menu owns the action and the action takes over the label, so neither is deleted here.
    auto* action = new QWidgetAction(&menu);
    action->setDefaultWidget(label);
    action->setEnabled(false);
    menu.addAction(action);
}

} // namespace mornbell
