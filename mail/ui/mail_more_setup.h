#pragma once

#include "setup_pages/ui/setup_page.h"

class QCheckBox;
class QLineEdit;

namespace mornbell::mail {

// The page of the network time-out and the ways new mail is shown. Hosted
// by the setup sheet, which calls Store.
class CMailMoreSetup : public setup_pages::SetupPage {
    Q_OBJECT
public:
    explicit CMailMoreSetup(QWidget* parent = nullptr);

    bool Store() override;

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
};

} // namespace mornbell::mail
