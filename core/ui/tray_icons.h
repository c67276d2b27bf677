#pragma once

#include "platform/tray.h"

#include <QObject>
#include <QString>

class QMenu;
class QTimer;

namespace mornbell {

class CPropertyAPPLICATION;

// The principal tray icon's owner: today's date or the program's state, the
// clock tooltip, the clicks and the tray menu. The new-mail icon has an
// owner of its own in the mail part.
class CTrayIcons : public QObject, private platform::TrayIconEvents {
    Q_OBJECT
public:
    CTrayIcons(CPropertyAPPLICATION* window, platform::Tray& tray);
    ~CTrayIcons() override;

    // Adds the principal icon with the tip "Loading...".
    void AddPrincipal();
    // Refreshes the principal icon's image and tooltip; with `recreate` the
    // icon is removed and added anew.
    void UpdateTrayIcon(bool recreate);
    // The image and tip of the last moments before the program ends.
    void SetShuttingDown();
    void RemoveAll();

    // A left click on the principal icon (also the tray menu's "Restore
    // window").
    void PrincipalLeftClick();
    void PrincipalDoubleClick();
    // Builds and opens the tray menu at the mouse position.
    QMenu* OpenTrayMenu();
    // A second start asked this copy to come up: on the reminders tab.
    void ShowFromSecondCopy();
    // The lock closed after inactivity: the principal icon blinks a lock,
    // with an empty tip, and then shows its own picture again.
    void PlayLockAnimation();
    bool Animating() const { return animationStep_ >= 0; }

    platform::Tray& Tray() const { return tray_; }
    CPropertyAPPLICATION* Window() const { return window_; }
    QString PrincipalTooltip() const;

private:
    void Clicked() override { PrincipalLeftClick(); }
    void DoubleClicked() override { PrincipalDoubleClick(); }
    void MenuRequested() override { OpenTrayMenu(); }
    platform::TrayPrincipalState PrincipalState() const;
    void NextAnimationFrame();

    CPropertyAPPLICATION* window_;
    platform::Tray& tray_;
    QTimer* clock_ = nullptr;
    bool added_ = false;
    bool shuttingDown_ = false;
    int animationStep_ = -1; // the next frame of the lock animation; -1: none
};

} // namespace mornbell
