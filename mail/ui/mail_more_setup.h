#pragma once

#include <QWidget>

class QCheckBox;
class QLineEdit;

namespace mornbell::mail {

// The page of the network time-out and the ways new mail is shown. Hosted
// by the setup sheet, which calls Apply.
class CMailMoreSetup : public QWidget {
    Q_OBJECT
public:
    explicit CMailMoreSetup(QWidget* parent = nullptr);

    void Apply();
    bool Changed() const { return changed_; }

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateEnabled();
    void MarkChanged();

    QLineEdit* timeout_;
    QCheckBox* showErrors_;
    QCheckBox* icon_;
    QCheckBox* balloon_;
    QCheckBox* onlyOnce_;
    QCheckBox* box_;
    QCheckBox* autoClose_;
    QLineEdit* closeSeconds_;
    QCheckBox* restore_;
    bool changed_ = false;
};

} // namespace mornbell::mail
