#include "core/ui/tray_icons.h"
#include "common/ui/lang_text.h"

#include "common/app_state.h"
#include "common/language_table.h"
#include "common/settings_key.h"
#include "common/ui/confirm_dialog.h"
#include "common/ui/number_icon.h"
#include "core/icon_table.h"
#include "core/time_of_day.h"
#include "core/tray_tooltip.h"
#include "core/ui/app_hooks.h"
#include "core/ui/app_icons.h"
#include "core/ui/property_application.h"
#include "core/ui/tray_menu.h"
#include "notify/ui/balloon_service.h"

#include <QCursor>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>

#include <ctime>

namespace mornbell {
namespace {

CTrayIcons* g_trayIcons = nullptr;

// The clock in the tooltip is refreshed this often.
constexpr int kClockRefreshMs = 15000;

} // namespace

CTrayIcons* ProcessTrayIcons() {
    return g_trayIcons;
}

void UpdateTrayIcon(bool recreate) {
    if (g_trayIcons) {
        g_trayIcons->UpdateTrayIcon(recreate);
    }
}

CTrayIcons::CTrayIcons(CPropertyAPPLICATION* window) : QObject(window), window_(window) {
    g_trayIcons = this;
}

CTrayIcons::~CTrayIcons() {
    RemoveAll();
    if (g_trayIcons == this) {
        g_trayIcons = nullptr;
    }
}

QIcon CTrayIcons::PrincipalPicture() const {
    if (shuttingDown_) {
        return ProductIcon(kIconTrayShuttingDown);
    }
    bool paused = g_pauseBackground != 0;
    bool offline = g_noInternet != 0;
    switch (ChoosePrincipalImage(g_showDateIcon != 0, paused, offline)) {
    case PrincipalImage::Date:
    case PrincipalImage::DateNoNet: {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        QPixmap base = ProductPixmap(offline ? kIconTrayDateBaseNoConnection : kIconTrayDateBase);
        return QIcon(MakeDateIcon(base, Qt::black, local.tm_mday, paused));
    }
    case PrincipalImage::Paused:
        return ProductIcon(kIconTrayPaused);
    case PrincipalImage::NoConnection:
        return ProductIcon(kIconTrayNoConnection);
    default:
        return ProductIcon(kIconTrayNormal);
    }
}

QString CTrayIcons::PrincipalTooltip() const {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    TrayTooltipInput in = TooltipForDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                         local.tm_wday + 1, FormatTimeOfDay(0, 0, 0, true, false));
    in.noInternet = g_noInternet != 0;
    in.hideTime = RootNumber("_DONT_SHOW_TIME_ON_TOOL_TIP") != 0;
    in.productTitle = g_productTitle;
    return QString::fromStdString(BuildTrayTooltip(in));
}

void CTrayIcons::AddPrincipal() {
    g_showDateIcon = RootNumber("_DONT_SHOW_TODAY_ON_TRAYICON") == 0;
    principal_ = new QSystemTrayIcon(this);
    principal_->setObjectName("PrincipalTrayIcon");
    principal_->setIcon(PrincipalPicture());
    principal_->setToolTip("Loading...");
    connect(principal_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                switch (reason) {
                case QSystemTrayIcon::Trigger:
                    PrincipalLeftClick();
                    break;
                case QSystemTrayIcon::DoubleClick:
                    PrincipalDoubleClick();
                    break;
                case QSystemTrayIcon::Context:
                    OpenTrayMenu();
                    break;
                default:
                    break;
                }
            });
    principal_->show();
    RegisterBalloonTrayIcon(principal_);
    clock_ = new QTimer(this);
    connect(clock_, &QTimer::timeout, this, [this] { UpdateTrayIcon(false); });
    clock_->start(kClockRefreshMs);
}

void CTrayIcons::UpdateTrayIcon(bool recreate) {
    if (principal_ == nullptr || shuttingDown_) {
        return;
    }
    if (recreate) {
        principal_->hide();
    }
    principal_->setIcon(PrincipalPicture());
    principal_->setToolTip(PrincipalTooltip());
    if (recreate) {
        principal_->show();
    }
}

void CTrayIcons::SetShuttingDown() {
    shuttingDown_ = true;
    if (principal_) {
        principal_->setToolTip("Shutting down...");
        principal_->setIcon(ProductIcon(kIconTrayShuttingDown));
    }
}

void CTrayIcons::RemoveAll() {
    if (principal_) {
        principal_->hide();
    }
    RemoveMailIcon();
}

void CTrayIcons::PrincipalLeftClick() {
    Hooks().restartLockTimer();
    if (window_->isVisible()) {
        window_->raise();
        window_->activateWindow();
    }
    if (Hooks().stopTrayFlashing()) {
        UpdateTrayIcon(false);
    }
    if (!Hooks().askSecurityLock()) {
        return;
    }
    window_->ShowMain();
    int tab = window_->Tabs()->currentIndex();
    if (window_->IsPluginTab(tab)) {
        Hooks().pluginPageActivated(tab);
    } else if (tab == 0) {
        Hooks().focusReminderList();
    } else if (tab == 1 && g_mailIconVisible && !g_mailIconProtect) {
        RemoveMailIcon();
    }
    Hooks().reminderPageShown();
}

void CTrayIcons::PrincipalDoubleClick() {
    if (window_->isVisible()) {
        window_->HideToTray();
    }
}

QMenu* CTrayIcons::OpenTrayMenu() {
    QMenu* menu = BuildTrayMenu(*this);
    menu->popup(QCursor::pos());
    return menu;
}

void CTrayIcons::ShowMailIcon(const QIcon& picture, const QString& tip) {
    if (mail_ == nullptr) {
        mail_ = new QSystemTrayIcon(this);
        mail_->setObjectName("MailTrayIcon");
        connect(mail_, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger) {
                        MailLeftClick(false);
                    } else if (reason == QSystemTrayIcon::Context) {
                        OpenMailMenu()->popup(QCursor::pos());
                    }
                });
    }
    mail_->setIcon(picture.isNull() ? ProductIcon(kIconTabMail) : picture);
    mail_->setToolTip(tip);
    mail_->show();
    g_mailIconVisible = 1;
}

void CTrayIcons::RemoveMailIcon() {
    if (mail_) {
        mail_->hide();
    }
    g_mailIconVisible = 0;
}

void CTrayIcons::MailLeftClick(bool fromSecondCopy) {
    if (!Hooks().askSecurityLock()) {
        return;
    }
    window_->ShowMain();
    if (fromSecondCopy) {
        UpdateTrayIcon(true);
        window_->Tabs()->setCurrentIndex(0);
        return;
    }
    if (!g_mailIconProtect) {
        RemoveMailIcon();
    }
    window_->Tabs()->setCurrentIndex(1);
}

QMenu* CTrayIcons::OpenMailMenu() {
    auto* menu = new QMenu;
    menu->setObjectName("MailTrayMenu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    AddTrayMenuTitle(*menu, L(1304));
    menu->addSeparator();
    QAction* reader = menu->addAction(L(115));
    menu->addSeparator();
    bool onlyNew = RootNumber("_Setup_Email_TRAY_ICON_SHOW_ONLY_NEW") != 0;
    QAction* total = menu->addAction(L(1305));
    total->setCheckable(true);
    total->setChecked(!onlyNew);
    QAction* fresh = menu->addAction(L(1306));
    fresh->setCheckable(true);
    fresh->setChecked(onlyNew);
    menu->addSeparator();
    QAction* protect = menu->addAction(L(1308));
    protect->setCheckable(true);
    protect->setChecked(g_mailIconProtect != 0);
    QAction* remove = menu->addAction(L(1309));

    auto store = [](const char* name, const char* text) {
        CSettingsKey root;
        if (root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot)) {
            root.WriteString(name, text);
        }
    };
    connect(reader, &QAction::triggered, this,
            [this] { QTimer::singleShot(0, this, &CTrayIcons::LaunchMailReader); });
    connect(total, &QAction::triggered, this,
            [store] { store("_Setup_Email_TRAY_ICON_SHOW_ONLY_NEW", "0"); });
    connect(fresh, &QAction::triggered, this,
            [store] { store("_Setup_Email_TRAY_ICON_SHOW_ONLY_NEW", "1"); });
    connect(protect, &QAction::triggered, this, [store] {
        g_mailIconProtect = g_mailIconProtect ? 0 : 1;
        store("_Setup_Email_TRAY_ICON_PROTECT", g_mailIconProtect ? "1" : "0");
    });
    connect(remove, &QAction::triggered, this, &CTrayIcons::RemoveMailIcon);
    return menu;
}

void CTrayIcons::LaunchMailReader() {
    CSettingsKey root;
    root.Open(Hive::CurrentUser, kSettingsRoot);
    std::string path = root.Text("_Setup_Email_Sounds_readerPath");
    std::string params = root.Text("_Setup_Email_Sounds_readerParam");
    ConfirmSetup s;
    s.valueName = "DONT_SHOW_tray_mail_icon_click_info";
    s.message = Lang(560) + (path.empty() ? "\n\n" + Lang(561) : "");
    s.title = Lang(404);
    s.iconKind = kIconInformation;
    s.buttonSet = kButtonsOk;
    s.enlargeSteps = path.empty() ? 12 : 10;
    s.countdownSeconds = 30;
    CConfirmDialog box(s);
    box.Run();
    if (!path.empty()) {
        // The program is started directly with its parameters split like a
        // command line: no shell ever sees them.
        QString program = QString::fromStdString(path);
        if (program.startsWith('"') && program.endsWith('"') && program.size() >= 2) {
            program = program.mid(1, program.size() - 2);
        }
        QProcess::startDetached(program, QProcess::splitCommand(QString::fromStdString(params)));
    }
    if (!g_mailIconProtect) {
        RemoveMailIcon();
    }
}

} // namespace mornbell
