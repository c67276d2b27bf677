/*
 * Builds the tray menu from the program's current state and carries out the command picked in it.
 * Each command entry carries its number; a click queues that number, and the runner acts on it
 * through the window, the tray object or the window's ports. The pause flag and the kill-all mode
 * are read while building and changed while running, so an open menu shows them as they were when
 * it was built.
 */
#include "core/ui/tray_menu.h"
#include "common/ui/lang_text.h"

#include "common/app_state.h"
#include "common/language_table.h"
#include "common/settings_key.h"
#include "common/ui/confirm_dialog.h"
#include "common/ui/menu_title.h"
#include "core/tray_menu_store.h"
#include "core/ui/property_application.h"
#include "core/ui/tray_icons.h"
#include "platform/ui/desktop_open.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QWidgetAction>

namespace mornbell {
namespace {

// "show": the tab, and then `after`, only when the lock lets the user in.
void ShowTab(CTrayIcons& tray, int tab, const std::function<void()>& after = {}) {
    // `after` may be empty, as for the About entry. It is called before this function returns, so
    // callers can capture local references in it.
    if (tray.Window()->ShowOnTab(tab) && after) {
        after();
    }
}

// Switching off is immediate. Switching on first shows a notice with only an OK button and ignores
// its result, so the mode goes on however the box is closed.
void ToggleKillAll(PopupKillerControl& killer) {
    if (killer.KillAllMode()) {
        killer.SetKillAllMode(false);
        return;
    }
    ConfirmSetup s;
    s.valueName = "_DONT_INFORM_about_popupkiller_killall_";
    s.message = Lang(566);
    s.title = Lang(404);
    s.iconKind = kIconInformation;
    s.buttonSet = kButtonsOk;
    s.enlargeSteps = 11;
    CConfirmDialog box(s);
    box.Run();
    killer.SetKillAllMode(true);
}

} // namespace

// `to` goes in as given. Encoding keeps reserved characters in the other two from splitting the
// query: a subject "Q&A" becomes "Q%26A".
QString MailtoAddress(const QString& to, const QString& subject, const QString& body) {
    return "mailto:" + to + "?subject=" + QUrl::toPercentEncoding(subject) +
           "&body=" + QUrl::toPercentEncoding(body);
}

QMenu* BuildTrayMenu(CTrayIcons& tray) {
    auto* menu = new QMenu;
    menu->setObjectName("TrayMenu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    CPropertyAPPLICATION* window = tray.Window();
    // The command runs later from the event loop, when the tray object may already be gone; the
    // QPointer is then null and the command is dropped.
    QPointer<CTrayIcons> target(&tray);
    auto add = [&](int command, int captionLine) {
        QAction* a = menu->addAction(L(captionLine));
        a->setData(command);
        QObject::connect(a, &QAction::triggered, menu, [target, command] {
            // After the menu has closed, on the main thread.
            QTimer::singleShot(0, [target, command] {
                if (target) {
                    RunTrayCommand(command, *target);
                }
            });
        });
        return a;
    };

    AddTrayMenuTitle(*menu, QString::fromStdString(g_productTitle));
    menu->addSeparator();
    // A minimized window still counts as visible in Qt, so it is tested separately: minimized
    // enables the restore entry and disables the hide entry.
    bool visible = window->isVisible() && !window->isMinimized();
    add(kTrayRestore, 55)->setEnabled(!visible);
    add(kTrayHide, 56)->setEnabled(visible);
    menu->addSeparator();
    add(kTrayLock, 297)->setEnabled(g_accessUnlocked != 0);
    add(kTrayPause, g_pauseBackground ? 322 : 321);
    add(kTrayConfiguration, 86);
    menu->addSeparator();
    QAction* killAll = add(kTrayKillAll, 545);
    killAll->setCheckable(true);
    // The mark comes from the killer's mode. Qt's own toggle on a click changes only this action;
    // the mode itself changes in ToggleKillAll.
    killAll->setChecked(window->Ports().popupKiller.KillAllMode());
    CSettingsKey kill;
    killAll->setEnabled(window->Ports().popupKiller.Available() &&
                        kill.Open(Hive::CurrentUser, kWindowsToKillKey) &&
                        kill.Number("ENABLED") != 0);
    menu->addSeparator();

    for (int command : LoadTrayMenu()) {
        if (command == kTraySeparator) {
            menu->addSeparator();
            continue;
        }
        QAction* a = add(command, TrayCaptionLine(command));
        if (command == kTrayCheckMail) {
            a->setEnabled(!window->Ports().mail.CheckRunning());
        } else if (command == kTrayDeleteReminders) {
            a->setEnabled(window->Ports().reminders.Pending());
        }
    }
    return menu;
}

void RunTrayCommand(int command, CTrayIcons& tray) {
    CPropertyAPPLICATION* window = tray.Window();
    const ShellPorts& ports = window->Ports();
    // Tray menu use counts as activity for the inactivity lock.
    ports.lock.RestartTimer();
    switch (command) {
    case kTrayExit:
        window->RequestExit("DONT_SHOW_exit_2");
        break;
    case kTrayHide:
        window->HideToTray();
        break;
    case kTrayRestore:
        tray.PrincipalLeftClick();
        break;
    case kTrayAbout:
        ShowTab(tray, 3);
        break;
    case kTrayConfiguration:
        ShowTab(tray, 4);
        break;
    case kTrayLock:
        ports.lock.LockNow();
        break;
    case kTrayPause:
        // The flag flips first, so Pause gets the new value: 0 becomes 1, then Pause(true)
        // follows.
        g_pauseBackground = g_pauseBackground ? 0 : 1;
        tray.UpdateTrayIcon(false);
        ports.plugins.Pause(g_pauseBackground != 0);
        break;
    case kTrayReportBug:
        platform::OpenOrExplain(std::string("mailto:") + kSupportMailbox, nullptr);
        break;
    case kTrayTellFriends:
        platform::OpenOrExplain(MailtoAddress(L(478), L(477), L(476)).toStdString(), nullptr);
        break;
    case kTrayKillAll:
        ToggleKillAll(ports.popupKiller);
        break;
    case kTrayCheckMail:
        ShowTab(tray, 1, [&ports] { ports.mail.CheckAllNow(); });
        break;
    case kTrayCustomize:
        ShowTab(tray, 4, [&ports] { ports.setup.Open(4); });
        break;
    case kTrayCalendar:
        // This entry does not go through ShowTab, so it has to ask the lock itself.
        if (ports.lock.Ask()) {
            ports.reminders.OpenCalendar();
        }
        break;
    case kTrayDeleteReminders:
        ports.reminders.DeleteAll();
        tray.UpdateTrayIcon(false);
        break;
    // A number without a case has no effect beyond the restarted timer.
    default:
        break;
    }
}

} // namespace mornbell
