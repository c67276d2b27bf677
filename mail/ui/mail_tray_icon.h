#pragma once

#include "mail/mail_icon_cycle.h"
#include "platform/tray.h"

#include <QObject>

#include <string>
#include <vector>

class QMenu;
class QTimer;

namespace mornbell::mail {

// What the mail icon asks of the program around it.
class MailTrayHost {
public:
    virtual ~MailTrayHost() = default;
    // Brings the main window up on the e-mail tab; false when the security
    // lock kept it shut.
    virtual bool ShowMailTab() = 0;
};

// The new-mail icon's one owner: the check shows it, the user's click or
// "Remove" takes it away, and while it is shown it cycles through the
// message counts of the accounts that have mail, from the message lists.
class CMailTrayIcon : public QObject, private platform::TrayIconEvents {
    Q_OBJECT
public:
    CMailTrayIcon(platform::Tray& tray, MailTrayHost& host, QObject* parent = nullptr);
    ~CMailTrayIcon() override;

    void Show(const std::string& tooltip);
    void Remove();
    bool Shown() const;
    // The e-mail tab came into view: the icon goes unless protected.
    void TabShown();
    // One step of the count cycle (every 2.5 seconds while shown).
    void Tick();
    QMenu* OpenMenu();

    // The counts the cycle shows: one entry per account.
    static std::vector<MailIconAccount> AccountCounts();

private:
    void Clicked() override;
    void DoubleClicked() override {}
    void MenuRequested() override;
    void LaunchMailReader();

    platform::Tray& tray_;
    MailTrayHost& host_;
    QTimer* timer_;
    MailIconCycle cycle_;
};

} // namespace mornbell::mail
