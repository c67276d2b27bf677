#pragma once

#include "setup_pages/ui/setup_page.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace mornbell::notify {

// The settings page of the balloons: where they are shown (the balloon
// window or the desktop's notifications), a fixed anchor point instead of
// the tray icon's place, picked by number or by a click on the desktop, and
// a test balloon.
class CSetupBalloon : public setup_pages::SetupPage {
    Q_OBJECT
public:
    explicit CSetupBalloon(QWidget* parent = nullptr);

    // Stores the four values.
    bool Store() override;
    // The test balloon and the help never change a value.
    QList<QWidget*> NotChanges() const override;

    QComboBox* DeliveryBox() const { return delivery_; }
    QCheckBox* FixedPointBox() const { return fixed_; }
    QSpinBox* XField() const { return x_; }
    QSpinBox* YField() const { return y_; }
    bool Picking() const { return picking_; }

    // The test button: a balloon pointing at the fields' point, shown where
    // the page's choice says.
    void QueueTest();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Load();
    void StartPicking();
    void StopPicking();

    QComboBox* delivery_;
    QCheckBox* fixed_;
    QSpinBox* x_;
    QSpinBox* y_;
    QLabel* pickHint_;
    QPushButton* test_;
    QPushButton* info_;
    bool picking_ = false;
};

} // namespace mornbell::notify
