#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace mornbell::notify {

// The settings page of the balloons: a fixed anchor point instead of the
// tray icon's place, picked by number or by a click on the desktop, and a
// test balloon.
class CSetupBalloon : public QWidget {
    Q_OBJECT
public:
    explicit CSetupBalloon(QWidget* parent = nullptr);

    // Stores the three values; the page is unchanged afterwards.
    void Apply();
    bool HasUnappliedChanges() const { return changed_; }
    // Asks whether to save unapplied changes; Yes saves.
    void ConfirmLeave();

    QCheckBox* FixedPointBox() const { return fixed_; }
    QSpinBox* XField() const { return x_; }
    QSpinBox* YField() const { return y_; }
    QPushButton* ApplyButton() const { return apply_; }
    bool Picking() const { return picking_; }

    // The test button: a balloon pointing at the fields' point.
    void QueueTest();

signals:
    void changed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Load();
    void MarkChanged();
    void StartPicking();
    void StopPicking();

    QCheckBox* fixed_;
    QSpinBox* x_;
    QSpinBox* y_;
    QLabel* pickHint_;
    QPushButton* apply_;
    bool changed_ = false;
    bool picking_ = false;
};

} // namespace mornbell::notify
