/*
 * Fills the program's page table, tying each settings page number to a small factory that builds
 * the page for a given parent widget. The pages belong to several modules, and this is where they
 * meet the program's own objects, so a page receives a folder, a reference or a callback and not
 * the whole program. Factories for pages that need nothing from the program capture nothing. The
 * others capture the program itself and read its members when they run, so the program must
 * outlive their use. The numbers follow no order, but none occurs twice, and a new page needs an
 * unused one.
 */
#include "app/program.h"

#include "core/ui/general_setup.h"
#include "core/ui/security_page.h"
#include "core/ui/tray_icons.h"
#include "core/ui/tray_menu_page.h"
#include "core/ui/upgrade_setup.h"
#include "mail/ui/account_pages.h"
#include "mail/ui/filter_list_page.h"
#include "mail/ui/filter_setup_page.h"
#include "mail/ui/mail_more_setup.h"
#include "mail/ui/mail_reader_setup.h"
#include "mail/ui/mail_sound_setup.h"
#include "mail/ui/mobile_pages.h"
#include "mail/ui/responder_pages.h"
#include "notify/ui/assistant_pages.h"
#include "notify/ui/assistant_part.h"
#include "notify/ui/balloon_setup_page.h"
#include "plugins/plugin_folder.h"
#include "plugins/ui/plugin_collection.h"
#include "plugins/ui/plugins_page.h"
#include "popupkiller/ui/setup_browsers.h"
#include "popupkiller/ui/setup_killer_more.h"
#include "reminders/ui/event_notify_setup.h"
#include "reminders/ui/reminder_notify_setup.h"
#include "setup_pages/ui/appearance_setup.h"
#include "setup_pages/ui/language_page.h"
#include "setup_pages/ui/time_date_setup.h"

namespace mornbell::app {

// One line per settings page: its template number and how it is built,
// with the parts it needs from the program.
void Program::RegisterSetupPages() {
    using namespace setup_pages;
    pageTable_.Register(150,
                        [this](QWidget* p) { return new CLanguagePage(setup_.programFolder, p); });
    pageTable_.Register(225, [](QWidget* p) { return new CSetupTrayMenu(p); });
    pageTable_.Register(276, [](QWidget* p) { return new CAppearanceSetup(p); });
    pageTable_.Register(287, [](QWidget* p) { return new notify::CSetupBalloon(p); });
    // The inner callback looks up assistants_ when the page calls it, not when the page is built,
    // so the assistants must still exist for as long as the page can ask for a test.
    pageTable_.Register(245, [this](QWidget* p) {
        return new notify::CAssistantBasicPage(
            setup_.programFolder, [this] { assistants_->RunTest(); }, p);
    });
    pageTable_.Register(278, [](QWidget* p) { return new notify::CAssistantTextsPage(p); });
    // The page gets a callback in place of the tray icons themselves, which keeps the choice of
    // the false argument here.
    pageTable_.Register(240, [this](QWidget* p) {
        return new CTimeDateSetup([this] { trayIcons_->UpdateTrayIcon(false); }, p);
    });
    pageTable_.Register(286, [](QWidget* p) { return new reminders::CEventNotifySetup(p); });
    pageTable_.Register(206, [](QWidget* p) { return new reminders::CReminderNotifySetup(p); });
    pageTable_.Register(194, [](QWidget* p) { return new mail::CNewAccountPage(p); });
    pageTable_.Register(151, [](QWidget* p) { return new mail::CAccountPage(p); });
    pageTable_.Register(
        152, [this](QWidget* p) { return new mail::CFilterListPage(setup_.programFolder, p); });
    pageTable_.Register(198, [](QWidget* p) { return new mail::CFilterSetupPage(p); });
    pageTable_.Register(153, [](QWidget* p) { return new mail::CMailSoundSetup(p); });
    pageTable_.Register(261, [](QWidget* p) { return new mail::CMailReaderSetup(p); });
    pageTable_.Register(165, [](QWidget* p) { return new mail::CMailMoreSetup(p); });
    // popupKiller_ is dereferenced when the factory runs, not at registration, so it must be set
    // before this page or page 207 is opened.
    pageTable_.Register(
        172, [this](QWidget* p) { return new popupkiller::CSetupBrowsers(p, *popupKiller_); });
    pageTable_.Register(
        207, [this](QWidget* p) { return new popupkiller::CSetupKillerMore(p, *popupKiller_); });
    pageTable_.Register(182, [](QWidget* p) { return new CSecuritySetup(p); });
    // The parent comes first here and the folder second, the reverse of page 152.
    pageTable_.Register(
        229, [this](QWidget* p) { return new mail::CAutoResponderPage(p, setup_.programFolder); });
    pageTable_.Register(230, [](QWidget* p) { return new mail::CAutoResponderOptionsPage(p); });
    pageTable_.Register(204, [](QWidget* p) { return new mail::CMobileDevicePage(p); });
    pageTable_.Register(246, [](QWidget* p) { return new mail::CMobileDevicesPage(p); });
    pageTable_.Register(205, [](QWidget* p) { return new mail::CMobileMorePage(p); });
    pageTable_.Register(239, [](QWidget* p) { return new mail::CMailForwardingPage(p); });
    // The braces fill the page's third argument in order: the plugin folder derived from the
    // program folder, the running Qt version, and a query that passes a path on to plugins_ each
    // time it is called.
    pageTable_.Register(200, [this](QWidget* p) {
        return new plugins::CPluginsPage(
            p, *bridge_,
            {plugins::PluginsFolderFor(setup_.programFolder), plugins::RunningQtVersion(),
             [this](const std::string& path) { return plugins_->LoadedThisRun(path); }});
    });
    pageTable_.Register(193, [this](QWidget* p) { return new CGeneralSetup(p, autostart_); });
    pageTable_.Register(221, [this](QWidget* p) { return new CUpgradeSetup(p, *companions_); });
    pageTable_.Register(208, [](QWidget* p) { return new plugins::CPluginsMorePage(p); });
    pageTable_.Register(237, [](QWidget* p) { return new plugins::CProxyPage(p); });
}

} // namespace mornbell::app
