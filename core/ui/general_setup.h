#pragma once

#include "platform/autostart_switch.h"
#include "setup_pages/ui/setup_page.h"

class QCheckBox;
class QRadioButton;
class QSpinBox;

namespace mornbell {

// "General settings.": log-on start, the window after start-up, the rows of
// tabs, the dial-up switch, the launcher's delay and splash, and how web
// addresses open.
class CGeneralSetup : public setup_pages::SetupPage {
    Q_OBJECT
public:
    CGeneralSetup(QWidget* parent, platform::AutostartSwitch& autostart);

    bool Store() override;
    QList<QWidget*> NotChanges() const override;

    QCheckBox* AutostartBox() const { return autostart_; }
    QCheckBox* DontHideBox() const { return dontHide_; }
    QRadioButton* SingleRow() const { return singleRow_; }
    QRadioButton* SeveralRows() const { return severalRows_; }
    QCheckBox* AutoDialBox() const { return autoDial_; }
    QCheckBox* DelayBox() const { return delay_; }
    QSpinBox* DelaySeconds() const { return delaySeconds_; }
    QCheckBox* SplashBox() const { return splash_; }
    QCheckBox* NewWindowBox() const { return newWindow_; }

private:
    void StoreTabRows(bool several);

    platform::AutostartSwitch& autostartSwitch_;
    QCheckBox* autostart_;
    QCheckBox* dontHide_;
    QRadioButton* singleRow_;
    QRadioButton* severalRows_;
    QCheckBox* autoDial_;
    QCheckBox* delay_;
    QSpinBox* delaySeconds_;
    QCheckBox* splash_;
    QCheckBox* newWindow_;
};

} // namespace mornbell
