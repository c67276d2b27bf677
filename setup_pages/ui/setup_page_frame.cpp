/*
 * Wraps a settings page with a heading, a scroll area and Apply, and keeps track of whether it has
 * been changed. Watch ties the page's controls to MarkChanged when the frame is built; no values
 * are compared, so setting a control back to its old value still counts as a change. Apply and
 * Leave are the ways to Store, and both respect abandoned_. Apart from that, the frame can widen
 * the window to fit the page and gives controls their accessible names.
 */
#include "setup_pages/ui/setup_page_frame.h"

#include "common/language_table.h"
#include "common/ui/caption_bar.h"
#include "common/ui/lang_text.h"
#include "common/ui/title_fonts.h"
#include "platform/ui/message_box.h"
#include "setup_pages/ui/setup_page.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabBar>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace mornbell::setup_pages {
namespace {

bool IsEditField(const QObject* o) {
    return qobject_cast<const QLineEdit*>(o) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(o) != nullptr ||
           qobject_cast<const QTextEdit*>(o) != nullptr ||
           qobject_cast<const QPlainTextEdit*>(o) != nullptr;
}

// A control counts as inside when it is one of the roots or lies anywhere below one, so naming a
// group covers its contents.
bool Within(const QWidget* w, const QList<QWidget*>& roots) {
    for (const QWidget* r : roots) {
        if (r != nullptr && (w == r || r->isAncestorOf(w))) {
            return true;
        }
    }
    return false;
}

// Drops the shortcut mark, so "&Colour" reads "Colour".
QString Plain(QString caption) {
    caption.remove('&');
    return caption.trimmed();
}

// The caption a user reads beside `w`.
QString LabelOf(QWidget* w) {
    QWidget* parent = w->parentWidget();
    if (parent == nullptr) {
        return {};
    }
    // Tries the surest link first: a label's buddy, then the form row, then the label before it in
    // the layout, and last the title of the nearest group box around it.
    for (QLabel* label : parent->findChildren<QLabel*>()) {
        if (label->buddy() == w) {
            return Plain(label->text());
        }
    }
    for (QFormLayout* form : parent->findChildren<QFormLayout*>()) {
        if (auto* label = qobject_cast<QLabel*>(form->labelForField(w))) {
            return Plain(label->text());
        }
    }
    // A label just before it in its layout.
    if (QLayout* layout = parent->layout()) {
        std::function<QString(QLayout*)> search = [&](QLayout* l) -> QString {
            // The last label stays in force past other controls: in a row of label "Port", edit
            // field and spin box, both controls are named "Port". A nested layout starts with no
            // label, so one in the outer layout does not reach into it.
            QLabel* last = nullptr;
            for (int i = 0; i < l->count(); ++i) {
                QLayoutItem* item = l->itemAt(i);
                if (item->widget() == w) {
                    return last != nullptr ? Plain(last->text()) : QString();
                }
                if (auto* label = qobject_cast<QLabel*>(item->widget())) {
                    last = label;
                } else if (item->layout() != nullptr) {
                    QString found = search(item->layout());
                    if (!found.isEmpty()) {
                        return found;
                    }
                }
            }
            return {};
        };
        QString found = search(layout);
        if (!found.isEmpty()) {
            return found;
        }
    }
    for (QWidget* p = parent; p != nullptr; p = p->parentWidget()) {
        if (auto* group = qobject_cast<QGroupBox*>(p)) {
            return Plain(group->title());
        }
    }
    return {};
}

} // namespace

void NameControls(QWidget* root) {
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // A name given by the page is kept, and controls that cannot take the focus need none.
        if (!w->accessibleName().isEmpty() || w->focusPolicy() == Qt::NoFocus) {
            continue;
        }
        QString name;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            name = Plain(b->text());
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            name = Plain(g->title());
        }
        if (name.isEmpty()) {
            name = LabelOf(w);
        }
        if (name.isEmpty()) {
            name = w->toolTip();
        }
        // A tab bar has no caption of its own, so it is named by its tabs: "One" and "Two" give
        // "One, Two".
        if (auto* bar = qobject_cast<QTabBar*>(w); bar != nullptr && name.isEmpty()) {
            QStringList tabs;
            for (int i = 0; i < bar->count(); ++i) {
                tabs << Plain(bar->tabText(i));
            }
            name = tabs.join(", ");
        }
        // Else the name of what holds it (a spin box, the page's heading),
        // never the object name, which a screen reader would say in English.
        for (QWidget* p = w->parentWidget(); name.isEmpty() && p != nullptr;
             p = p->parentWidget()) {
            // findChildren returns a parent ahead of its children, so a holder named earlier in
            // this loop can pass its name on.
            name = p->accessibleName();
        }
        if (!name.isEmpty()) {
            w->setAccessibleName(name);
        }
    }
}

std::function<bool(QWidget*)>& SetupPageFrame::LeaveQuestion() {
    // One function shared by all frames; assigning to the returned reference replaces the question
    // everywhere.
    static std::function<bool(QWidget*)> ask = [](QWidget* parent) {
        return platform::AskYesNo(Lang(399), Lang(400), parent);
    };
    return ask;
}

int SetupPageFrame::WidthShort() const {
    // A page that needs 700 pixels in a viewport of 560 lacks 140; in one of 800 the result is 0,
    // not -100.
    return std::max(0, page_->minimumSizeHint().width() - scroll_->viewport()->width());
}

void SetupPageFrame::WidenWindowForPage() {
    QWidget* top = window();
    QLayout* layout = top->layout();
    const int by = WidthShort();
    // A maximized or full-screen window has no room to grow, and a hidden one has no final size
    // yet.
    if (by <= 0 || layout == nullptr || !top->isVisible() ||
        (top->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
        return;
    }
    QScreen* screen = top->screen();
    if (screen == nullptr) {
        return;
    }
    const QRect room = screen->availableGeometry();
    // The widest inner width that still fits with the window's borders: a screen of 1366 and
    // borders of 16 in all leave 1350.
    const int widest = room.width() - (top->frameGeometry().width() - top->width());
    // The shortage was measured on the viewport but is added to the whole scroll area, so frame
    // and scroll bar keep their share.
    const int current = scroll_->width();
    const int before = top->width();
    // The scroll area's new minimum reaches the window at once, not a
    // posted event later.
    auto keep = [this, layout](int width) {
        // Every layout from here up to the window has to forget its cached sizes before activate;
        // otherwise top->minimumWidth() below would still give the old value.
        scroll_->setMinimumWidth(width);
        for (QWidget* w = this; w != nullptr; w = w->parentWidget()) {
            if (w->layout() != nullptr) {
                w->layout()->invalidate();
            }
            w->updateGeometry();
        }
        layout->activate();
    };
    int width = current + by;
    keep(width);
    // With current 500 and by 200, a window minimum 100 over the limit cuts the width to 600. If
    // nothing is left of the gain, the minimum goes back to 0 and the page scrolls.
    if (int over = top->minimumWidth() - widest; over > 0) {
        width -= over;
        keep(width > current ? width : 0);
    }
    // The layout may have grown the window past the screen on the way.
    const int wanted = std::max(top->minimumWidth(), before);
    if (wanted != top->width()) {
        top->resize(wanted, top->height());
    }
    const QRect outer = top->frameGeometry();
    if (outer.right() > room.right()) {
        // Moves the window left by what sticks out on the right, but not past the left edge of the
        // screen.
        top->move(std::max(room.left(), outer.left() - (outer.right() - room.right())),
                  outer.top());
    }
}

SetupPageFrame::SetupPageFrame(SetupPage* page, const QString& heading, const QPixmap& icon,
                               QWidget* parent)
    : QWidget(parent), page_(page) {
    setObjectName("SetupPageFrame");
    auto* layout = new QVBoxLayout(this);
    heading_ = new CaptionBar(heading);
    heading_->setFont(g_titleFontLarge);
    heading_->SetIcon(icon);
    layout->addWidget(heading_);

    scroll_ = new QScrollArea;
    scroll_->setObjectName("SetupPageScroll");
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership, so the page is deleted along with the frame.
    scroll_->setWidget(page_);
    scroll_->setAccessibleName(heading);
    layout->addWidget(scroll_, 1);

    apply_ = new QPushButton(L(102));
    apply_->setObjectName("Apply");
    apply_->setEnabled(false);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(apply_);
    layout->addLayout(row);

    connect(apply_, &QPushButton::clicked, this, [this] { Apply(); });
    connect(page_, &SetupPage::changed, this, &SetupPageFrame::MarkChanged);
    connect(page_, &SetupPage::settled, this, [this] {
        changed_ = false;
        apply_->setEnabled(false);
        emit markChanged(false);
    });
    // Sees only the controls that exist now, so a page has to create them in its constructor. One
    // added later must report through changed().
    Watch();
    NameControls(this);
}

void SetupPageFrame::Watch() {
    const QList<QWidget*> quiet = page_->NotChanges();
    for (QWidget* w : page_->findChildren<QWidget*>()) {
        if (Within(w, quiet)) {
            continue;
        }
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            // clicked and activated come from the user and not from setChecked or setCurrentIndex,
            // so a page may fill in its controls without being marked.
            connect(b, &QAbstractButton::clicked, this, &SetupPageFrame::MarkChanged);
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            connect(c, &QComboBox::activated, this, &SetupPageFrame::MarkChanged);
        }
        // An editable combo box is covered as well, because its inner line edit is also among the
        // children.
        if (IsEditField(w)) {
            w->installEventFilter(this);
        }
    }
}

bool SetupPageFrame::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn && IsEditField(watched)) {
        // Focus that comes back with the window or after a menu is no
        // command of the user's.
        Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            MarkChanged();
        }
    }
    // The event is only observed; the field still receives its focus.
    return QWidget::eventFilter(watched, event);
}

void SetupPageFrame::MarkChanged() {
    // Further commands on a changed page emit nothing.
    if (changed_) {
        return;
    }
    changed_ = true;
    apply_->setEnabled(true);
    emit markChanged(true);
}

bool SetupPageFrame::Apply() {
    if (abandoned_) {
        return false;
    }
    // Cleared before Store because MarkChanged does nothing while changed_ is set; a refused store
    // could not enable Apply again otherwise.
    changed_ = false;
    apply_->setEnabled(false);
    if (!page_->Store()) {
        MarkChanged();
        return false;
    }
    emit markChanged(false);
    return true;
}

bool SetupPageFrame::Leave() {
    if (!changed_ || abandoned_) {
        return true;
    }
    // The question runs its own event loop, in which this frame may be deleted. self has to be
    // tested before abandoned_, which would otherwise be read from a deleted object.
    QPointer<SetupPageFrame> self(this);
    bool yes = LeaveQuestion()(this);
    // The session may have ended while the question was open.
    if (self == nullptr || abandoned_) {
        return true;
    }
    if (!yes) {
        // The controls keep their edited values. The caller deletes the frame, and a page opened
        // again reads the stored ones.
        changed_ = false;
        return true;
    }
    return Apply();
}

} // namespace mornbell::setup_pages
