#pragma once

#include <QWidget>

namespace mornbell::installer {

// The maximised window behind the pages of setup and of the uninstaller:
// white, a vertical gradient, and the product title with a shadow.
class ProductBackdrop : public QWidget {
    Q_OBJECT
public:
    explicit ProductBackdrop(const QString& title, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
};

} // namespace mornbell::installer
