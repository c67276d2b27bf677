#pragma once

#include <QIcon>
#include <QObject>

class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace mornbell {

class CPropertyAPPLICATION;

// The two tray icons: the principal one (today's date or the program's
// picture, the clock tooltip, the tray menu) and the new-mail icon that the
// mail check shows and animates.
class CTrayIcons : public QObject {
    Q_OBJECT
public:
    explicit CTrayIcons(CPropertyAPPLICATION* window);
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

    // The mail icon: shown by the mail check with its current picture.
    void ShowMailIcon(const QIcon& picture, const QString& tip);
    void RemoveMailIcon();
    // A left click on the mail icon; `fromSecondCopy` for a second start's
    // show request.
    void MailLeftClick(bool fromSecondCopy);
    QMenu* OpenMailMenu();

    QSystemTrayIcon* Principal() const { return principal_; }
    QSystemTrayIcon* Mail() const { return mail_; }
    CPropertyAPPLICATION* Window() const { return window_; }
    QString PrincipalTooltip() const;

private:
    QIcon PrincipalPicture() const;
    void LaunchMailReader();

    CPropertyAPPLICATION* window_;
    QSystemTrayIcon* principal_ = nullptr;
    QSystemTrayIcon* mail_ = nullptr;
    QTimer* clock_ = nullptr;
    bool shuttingDown_ = false;
};

// The process-wide icons (set while they exist), for the parts that refresh
// the principal icon.
CTrayIcons* ProcessTrayIcons();
void UpdateTrayIcon(bool recreate);

} // namespace mornbell
