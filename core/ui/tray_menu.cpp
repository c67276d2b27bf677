#include "core/ui/tray_menu.h"
#include "common/ui/lang_text.h"

#include "common/app_state.h"
#include "common/language_table.h"
#include "common/settings_key.h"
#include "common/ui/confirm_dialog.h"
#include "core/open_web_address.h"
#include "core/tray_menu_store.h"
#include "core/ui/app_hooks.h"
#include "core/ui/property_application.h"
#include "core/ui/tray_icons.h"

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

// "show": only when the lock lets the user in, then `before` and the tab.
void ShowTab(CTrayIcons& tray, int tab, const std::function<void()>& before = {}) {
    if (!Hooks().askSecurityLock()) {
        return;
    }
    if (before) {
        before();
    }
    tray.Window()->ShowOnTab(tab);
}

void ToggleKillAll() {
    if (Hooks().killAllMode()) {
        Hooks().setKillAllMode(false);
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
    Hooks().setKillAllMode(true);
}

} // namespace

void AddTrayMenuTitle(QMenu& menu, const QString& title) {
    auto* label = new QLabel(title);
    QFont bold = QApplication::font("QMenu");
    bold.setWeight(QFont::Bold);
    label->setFont(bold);
    QPalette pal = QApplication::palette();
    QColor from = pal.color(QPalette::Active, QPalette::Highlight);
    QColor to = from.lighter(160);
    QColor text = pal.color(QPalette::Active, QPalette::HighlightedText);
    label->setStyleSheet(QString("QLabel { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
                                 "stop:0 %1, stop:1 %2); color: %3; padding: 1px 5px; }")
                             .arg(from.name(), to.name(), text.name()));
    QFontMetrics fm(bold);
    int check = menu.style()->pixelMetric(QStyle::PM_IndicatorWidth);
    label->setMinimumSize(fm.horizontalAdvance(title) + check + 10, fm.height() + 2);
    auto* action = new QWidgetAction(&menu);
    action->setDefaultWidget(label);
    action->setEnabled(false);
    menu.addAction(action);
}

QString MailtoAddress(const QString& to, const QString& subject, const QString& body) {
    return "mailto:" + to + "?subject=" + QUrl::toPercentEncoding(subject) +
           "&body=" + QUrl::toPercentEncoding(body);
}

QMenu* BuildTrayMenu(CTrayIcons& tray) {
    auto* menu = new QMenu;
    menu->setObjectName("TrayMenu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    CPropertyAPPLICATION* window = tray.Window();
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
    killAll->setChecked(Hooks().killAllMode());
    CSettingsKey kill;
    killAll->setEnabled(kill.Open(Hive::CurrentUser, kWindowsToKillKey) &&
                        kill.Number("ENABLED") != 0);
    menu->addSeparator();

    for (int command : LoadTrayMenu()) {
        if (command == kTraySeparator) {
            menu->addSeparator();
            continue;
        }
        QAction* a = add(command, TrayCaptionLine(command));
        if (command == kTrayCheckMail) {
            a->setEnabled(g_mailCheckRunning == 0);
        } else if (command == kTrayDeleteReminders) {
            a->setEnabled(Hooks().remindersPending());
        }
    }
    return menu;
}

void RunTrayCommand(int command, CTrayIcons& tray) {
    CPropertyAPPLICATION* window = tray.Window();
    switch (command) {
    case kTrayExit:
        window->RequestExit("DONT_SHOW_exit_2");
        break;
    case kTrayHide:
        Hooks().restartLockTimer();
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
        window->HideToTray();
        g_accessUnlocked = 0;
        break;
    case kTrayPause:
        g_pauseBackground = g_pauseBackground ? 0 : 1;
        tray.UpdateTrayIcon(false);
        Hooks().pausePlugins(g_pauseBackground != 0);
        break;
    case kTrayReportBug:
        OpenWebAddress(std::string("mailto:") + kSupportMailbox);
        break;
    case kTrayTellFriends:
        OpenWebAddress(MailtoAddress(L(478), L(477), L(476)).toStdString());
        break;
    case kTrayKillAll:
        ToggleKillAll();
        break;
    case kTrayCheckMail:
        ShowTab(tray, 1, [] { g_checkMailNow = 1; });
        break;
    case kTrayCustomize:
        ShowTab(tray, 4, [] {
            g_setupPageToOpen = 4;
            Hooks().openSetupPage(4);
        });
        break;
    case kTrayCalendar:
        if (Hooks().askSecurityLock()) {
            Hooks().openCalendar();
        }
        break;
    case kTrayDeleteReminders:
        Hooks().deleteAllReminders();
        tray.UpdateTrayIcon(false);
        break;
    default:
        break;
    }
}

} // namespace mornbell
