#pragma once

#include <QPixmap>
#include <QWidget>

#include <functional>

class QPushButton;
class QScrollArea;

namespace mornbell {
class CaptionBar;
}

namespace mornbell::setup_pages {

class SetupPage;

// What every settings page shares: the heading with the entry's icon, the
// page in a scroll area, Apply, the changed mark and the question on
// leaving. Any command of the page's controls marks the page as changed,
// except Apply and the controls the page names in NotChanges(); giving an
// edit field the focus counts as a command.
class SetupPageFrame : public QWidget {
    Q_OBJECT
public:
    // Takes `page` as its child.
    SetupPageFrame(SetupPage* page, const QString& heading, const QPixmap& icon,
                   QWidget* parent = nullptr);

    SetupPage* Page() const { return page_; }
    CaptionBar* Heading() const { return heading_; }
    QPushButton* ApplyButton() const { return apply_; }
    bool Changed() const { return changed_; }

    // Clears the mark, then stores; a refused store marks the page again.
    bool Apply();
    // Asks the leave question when the page is changed: Yes stores, No
    // discards. False when the page refused its values and stays.
    bool Leave();
    // The program ends without a user's word (the session ends): nothing
    // is asked and nothing stored from now on.
    void Abandon() { abandoned_ = true; }
    // How many pixels the page lacks to show without sideways scrolling;
    // 0 when it fits.
    int WidthShort() const;
    // Grows the window to give the page its whole width, as far as the
    // screen has room; the rest scrolls. Never narrows the window.
    void WidenWindowForPage();

    // The leave question (language lines 399 and 400, Yes/No); true for
    // Yes. Tests replace it.
    static std::function<bool(QWidget* parent)>& LeaveQuestion();

signals:
    void markChanged(bool changed);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Watch();
    void MarkChanged();

    SetupPage* page_;
    CaptionBar* heading_;
    QScrollArea* scroll_;
    QPushButton* apply_;
    bool changed_ = false;
    bool abandoned_ = false;
};

// Gives every control below `root` that has none an accessible name: its
// own caption, its label, its group's title, or its object name.
void NameControls(QWidget* root);

} // namespace mornbell::setup_pages
