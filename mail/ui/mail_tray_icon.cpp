#include "mail/ui/mail_tray_icon.h"

#include "common/app_state.h"
#include "common/language_table.h"
#include "common/settings_key.h"
#include "common/ui/confirm_dialog.h"
#include "common/ui/lang_text.h"
#include "common/ui/menu_title.h"
#include "mail/mail_account.h"
#include "mail/mail_settings.h"
#include "mail/message_lists.h"
#include "platform/ui/desktop_open.h"

#include <QCursor>
#include <QMenu>
#include <QTimer>

namespace mornbell::mail {
namespace {

constexpr int kCycleMs = 2500;

void StoreRootValue(const char* name, const char* text) {
    CSettingsKey root;
    if (root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot)) {
        root.WriteString(name, text);
    }
}

} // namespace

CMailTrayIcon::CMailTrayIcon(platform::Tray& tray, MailTrayHost& host, QObject* parent)
    : QObject(parent), tray_(tray), host_(host), timer_(new QTimer(this)) {
    g_mailIconProtect = RootNumber(kTrayIconProtectValue) != 0;
    tray_.SetMailEvents(this);
    connect(timer_, &QTimer::timeout, this, &CMailTrayIcon::Tick);
}

CMailTrayIcon::~CMailTrayIcon() {
    tray_.SetMailEvents(nullptr);
}

std::vector<MailIconAccount> CMailTrayIcon::AccountCounts() {
    std::vector<MailIconAccount> out;
    for (const MailAccount& a : ProcessMailAccounts().Snapshot()) {
        const std::string mailbox = MailboxIdentity(a);
        MailTotals t = ProcessMessageLists().TotalsOf(mailbox);
        MailIconAccount c;
        c.total = t.total;
        c.unread = t.unread;
        c.background = a.m_crBackground;
        c.text = a.m_crText;
        c.busy = ProcessMailAccounts().IsMailboxBusy(mailbox);
        out.push_back(c);
    }
    return out;
}

void CMailTrayIcon::Show(const std::string& tooltip) {
    tray_.ShowMail(tooltip);
    g_mailIconVisible = 1;
    if (!timer_->isActive()) {
        timer_->start(kCycleMs);
    }
}

void CMailTrayIcon::Remove() {
    timer_->stop();
    tray_.HideMail();
    g_mailIconVisible = 0;
}

bool CMailTrayIcon::Shown() const {
    return g_mailIconVisible != 0;
}

void CMailTrayIcon::TabShown() {
    if (Shown() && !g_mailIconProtect) {
        Remove();
    }
}

void CMailTrayIcon::Tick() {
    if (!Shown()) {
        timer_->stop();
        return;
    }
    bool onlyNew = RootNumber(kTrayIconOnlyNewValue) != 0;
    MailIconStep step = cycle_.Tick(AccountCounts(), onlyNew, g_mailCheckRunning != 0);
    switch (step.action) {
    case MailIconStep::Action::Remove:
        Remove();
        break;
    case MailIconStep::Action::Plain:
        tray_.SetMailPlain();
        break;
    case MailIconStep::Action::Number:
        if (step.show) {
            tray_.SetMailCount(step.count, step.background, step.text);
        }
        break;
    case MailIconStep::Action::None:
        break;
    }
}

void CMailTrayIcon::Clicked() {
    if (!host_.ShowMailTab()) {
        return;
    }
    if (!g_mailIconProtect) {
        Remove();
    }
}

void CMailTrayIcon::MenuRequested() {
    OpenMenu()->popup(QCursor::pos());
}

QMenu* CMailTrayIcon::OpenMenu() {
    auto* menu = new QMenu;
    menu->setObjectName("MailTrayMenu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    AddTrayMenuTitle(*menu, L(1304));
    menu->addSeparator();
    QAction* reader = menu->addAction(L(115));
    menu->addSeparator();
    bool onlyNew = RootNumber(kTrayIconOnlyNewValue) != 0;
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

    connect(reader, &QAction::triggered, this,
            [this] { QTimer::singleShot(0, this, &CMailTrayIcon::LaunchMailReader); });
    connect(total, &QAction::triggered, this, [] { StoreRootValue(kTrayIconOnlyNewValue, "0"); });
    connect(fresh, &QAction::triggered, this, [] { StoreRootValue(kTrayIconOnlyNewValue, "1"); });
    connect(protect, &QAction::triggered, this, [] {
        g_mailIconProtect = g_mailIconProtect ? 0 : 1;
        StoreRootValue(kTrayIconProtectValue, g_mailIconProtect ? "1" : "0");
    });
    connect(remove, &QAction::triggered, this, &CMailTrayIcon::Remove);
    return menu;
}

void CMailTrayIcon::LaunchMailReader() {
    CSettingsKey root;
    root.Open(Hive::CurrentUser, kSettingsRoot);
    std::string path = root.Text(kReaderPathValue);
    std::string params = root.Text(kReaderParamValue);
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
        platform::StartOrExplain(path, params, nullptr);
    }
    if (!g_mailIconProtect) {
        Remove();
    }
}

} // namespace mornbell::mail
