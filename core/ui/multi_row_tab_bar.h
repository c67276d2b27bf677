#pragma once

#include <QWidget>

#include <vector>

class QButtonGroup;
class QToolButton;

namespace mornbell {

// A tab row that wraps into as many rows as the window's width needs, so that
// every tab stays visible (Qt's own tab bar only scrolls). It mirrors the
// tabs of a QTabWidget whose own bar is hidden.
class MultiRowTabBar : public QWidget {
    Q_OBJECT
public:
    explicit MultiRowTabBar(QWidget* parent = nullptr);

    void AddTab(const QIcon& icon, const QString& caption);
    void SetCurrent(int index);
    int Count() const { return static_cast<int>(buttons_.size()); }
    int Rows() const { return rows_; }
    QToolButton* Button(int index) const { return buttons_[index]; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void currentChanged(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Lays the buttons out for `width`; returns the height used.
    int Arrange(int width, bool move) const;

    std::vector<QToolButton*> buttons_;
    QButtonGroup* group_;
    mutable int rows_ = 0;
};

} // namespace mornbell
