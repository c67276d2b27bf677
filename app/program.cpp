/*
 * Assembles the running program and takes it down again. The constructor builds the parts in
 * dependency order, passes the object itself to them as the interfaces they call back on, and
 * fills the tabs. Start() then initialises the window and starts the mail workers, and Shutdown()
 * stops the workers before it destroys the window. Most other methods forward a request from one
 * part to another. Pages and icons are plain pointers that Shutdown() clears, so entry points such
 * as Serve() test shutDown_ first.
 */
#include "app/program.h"

#include "app/mail_check_host.h"
#include "common/app_state.h"
#include "common/atomic_file.h"
#include "common/boot_log.h"
#include "common/icon_table.h"
#include "common/language_table.h"
#include "common/own_lines.h"
#include "common/path_case.h"
#include "common/settings_key.h"
#include "common/ui/app_icons.h"
#include "core/ui/property_application.h"
#include "core/ui/tray_icons.h"
#include "mail/automatic_mail.h"
#include "mail/imap_idle.h"
#include "mail/mail_account.h"
#include "mail/mail_check.h"
#include "mail/mail_settings.h"
#include "mail/reminder_forwarding.h"
#include "mail/ui/email_page.h"
#include "mail/ui/filter_editor_dialog.h"
#include "mail/ui/filter_list_page.h"
#include "mail/ui/quick_send_dialog.h"
#include "notify/balloon_queue.h"
#include "notify/desktop_notices.h"
#include "notify/speech.h"
#include "notify/ui/assistant_part.h"
#include "notify/ui/balloon_service.h"
#include "notify/ui/notice_icon.h"
#include "platform/instance_request.h"
#include "platform/sound.h"
#include "platform/tray.h"
#include "platform/ui/dbus_desktop_notifier.h"
#include "platform/ui/dbus_session_lock_watch.h"
#include "plugins/plugin_folder.h"
#include "plugins/ui/plugin_collection.h"
#include "plugins/ui/plugin_pp.h"
#include "popupkiller/ui/popup_killer.h"
#include "popupkiller/ui/popup_killer_pp.h"
#include "reminders/reminder_item.h"
#include "reminders/reminder_settings.h"
#include "reminders/task.h"
#include "reminders/ui/calendar_dialog.h"
#include "reminders/ui/reminder_pp.h"
#include "setup_pages/setup_tree.h"
#include "setup_pages/ui/setup_pp.h"

#include <QStyle>
#include <QTabWidget>
#include <QTimer>

namespace mornbell::app {
namespace {

void Step(const char* text) {
    BootLogStep(text, true, false);
}

// Used by BuildPages() for a name that has no branch of its own, which among the five built-in
// pages is CAboutPP alone.
QWidget* EmptyPage(const char* name) {
    auto* page = new QWidget;
    page->setObjectName(name);
    return page;
}

} // namespace

namespace {

QtSecurityLock::Options LockOptions(const ProgramSetup& setup) {
    QtSecurityLock::Options o;
    o.clock = setup.lockClock;
    o.startTimer = setup.startTimers;
    return o;
}

} // namespace

namespace {

// Moves the starter out of setup when one was supplied, so setup.companions is null afterwards and
// the caller owns the result. DialUp() below works the same way.
std::unique_ptr<CompanionStarter> Companions(ProgramSetup& setup) {
    if (setup.companions) {
        return std::move(setup.companions);
    }
    return std::make_unique<FolderStarter>(setup.programFolder);
}

std::unique_ptr<platform::DialUpSettings> DialUp(ProgramSetup& setup) {
    return setup.dialUp ? std::move(setup.dialUp) : platform::MakeDialUpSettings();
}

} // namespace

// Members are initialised in the order the header declares them, whatever the order here. setup_
// must stay first, because the others read it and the parameter has already been moved from;
// companions_ must precede periodic_, and dialUp_ must precede autoDial_, since the later one
// takes a reference to the earlier.
Program::Program(ProgramSetup setup, platform::Tray& tray)
    : setup_(std::move(setup)), tray_(tray), lock_(LockOptions(setup_)),
      companions_(Companions(setup_)),
      periodic_(*companions_, setup_.wallClock ? setup_.wallClock : WallSecondsNow),
      dialUp_(DialUp(setup_)), autoDial_(*dialUp_), autostart_(setup_.programFolder) {
    Step("Creating tabs...");
    plugins::CPluginCollection::Options pluginOptions;
    pluginOptions.programFolder = setup_.programFolder;
    pluginOptions.pluginsFolder = plugins::PluginsFolderFor(setup_.programFolder);
    pluginOptions.runningQt = plugins::RunningQtVersion();
    // Made before the window because the ports below need a reference to it. The plug-ins
    // themselves are loaded only in AddPlugins(), once the built-in tabs stand.
    plugins_ = std::make_unique<plugins::CPluginCollection>(std::move(pluginOptions));
    ShellPorts ports{
        lock_, *this, *this, *this, *plugins_, periodic_, static_cast<AssistantCompanion&>(*this),
        *this};
    window_ =
        std::make_unique<CPropertyAPPLICATION>(QString::fromStdString(setup_.windowTitle), ports);
    bridge_ = std::make_unique<QtUiBridge>(window_.get());
    notify::AssistantPart::Options assistantOptions;
    assistantOptions.programFolder = setup_.programFolder;
    assistantOptions.character = setup_.assistantCharacter;
    // The null test comes first so that the question can be asked before BuildPages() has made the
    // page and after Shutdown() has cleared the pointer; the answer is then simply no.
    assistantOptions.mailPageVisible = [this] {
        return mailPage_ != nullptr && mailPage_->isVisible() && window_->isVisible() &&
               !window_->isMinimized();
    };
    assistantOptions.remindersPending = [this] {
        return reminderPage_ && reminderPage_->Pending();
    };
    // Returns how long the speech plays in milliseconds, or 0 when synthesis, writing the file or
    // starting playback fails. The language is read from the settings for each utterance, so a
    // changed language picks another voice without a restart. The folder is copied into the
    // closure, which therefore does not depend on setup_.
    assistantOptions.speak = [folder = setup_.privateFolder](const std::string& text,
                                                             bool whisper) {
        CSettingsKey root;
        std::string language;
        if (root.Open(Hive::CurrentUser, kSettingsRoot)) {
            root.ReadText(kLanguagePathValue, language);
        }
        notify::SpeechAudio audio;
        std::string error;
        if (!notify::SynthesiseSpeech(
                text, whisper ? notify::SpeechMode::Whisper : notify::SpeechMode::Speak,
                notify::VoiceForLanguageFile(language), audio, error)) {
            return 0;
        }
        // The desktop's sound server plays it from a file of our own.
        EnsureFolder(folder);
        // The name is fixed, so each utterance replaces the file of the one before and the folder
        // does not fill up with speech files.
        const std::string wav = JoinPath(folder, "assistant-speech.wav");
        if (!WriteFileAtomically(wav, notify::WaveFileBytes(audio)) ||
            !platform::ProcessSound().PlayFile(wav)) {
            return 0;
        }
        return audio.Ms();
    };
    // Accepting the offer leads into the configuration pages, so the lock is asked first. When it
    // refuses, no page is requested and the caller gets false.
    assistantOptions.offerYes = [this] {
        if (!lock_.Ask()) {
            return false;
        }
        Open(5);
        return true;
    };
    assistants_ = std::make_shared<notify::AssistantPart>(std::move(assistantOptions), *bridge_);
    auto openWindows = setup_.foreignWindows ? setup_.foreignWindows
                                             : [] { return platform::OpenForeignWindows(); };
    // A display kind given in setup_ wins over the detected one. DetectDisplayKind() is an
    // argument of value_or and so runs in either case; only its result is dropped.
    popupKiller_ = std::make_unique<popupkiller::PopupKiller>(
        setup_.display.value_or(platform::DetectDisplayKind()), openWindows, *bridge_);
    automaticMail_ = std::make_shared<mail::AutomaticMail>(*bridge_, setup_.programFolder);
    reminderForwarder_ = std::make_shared<mail::ReminderForwarder>(*bridge_);
    // The icons come first: the reminder page asks for the principal
    // icon's picture while it starts.
    trayIcons_ = new CTrayIcons(window_.get(), tray_);
    trayIcons_->AddPrincipal();
    lock_.Attach(window_.get(), trayIcons_);
    if (!setup_.sessionWatch) {
        setup_.sessionWatch = std::make_unique<platform::DBusSessionLockWatch>();
    }
    // The watch is owned by setup_ and can still report after Shutdown() has destroyed the window
    // that lock_ was attached to; the test of shutDown_ turns such late reports away.
    setup_.sessionWatch->Start([this] {
        if (!shutDown_) {
            lock_.SessionLocking();
        }
    });
    QObject::connect(window_.get(), &CPropertyAPPLICATION::exitConfirmed, trayIcons_,
                     &CTrayIcons::SetShuttingDown);
    mailIcon_ = new mail::CMailTrayIcon(tray_, *this, window_.get());
    // The queue keeps this address until the destructor registers null in its place, so tray must
    // outlive the Program. In main() it does, being declared earlier.
    notify::RegisterBalloonTray(&tray_);
    if (!setup_.desktopNotifier) {
        setup_.desktopNotifier = std::make_unique<platform::DBusDesktopNotifier>();
    }
    notify::DesktopNotices::Hooks noticeHooks;
    // "Read" does what a click on the new-mail icon does.
    noticeHooks.readMail = [this] {
        // TabShown() is called only when the window really went to the mail tab. If ShowMailTab()
        // returns false, the mail icon is not told that the user has seen the mail.
        if (!shutDown_ && ShowMailTab()) {
            mailIcon_->TabShown();
        }
    };
    noticeHooks.accountIcon = notify::AccountNoticeIcon;
    notices_ =
        std::make_unique<notify::DesktopNotices>(*setup_.desktopNotifier, std::move(noticeHooks));
    notify::RegisterDesktopNotices(notices_.get());
    // Must run before BuildPages(), which hands pageTable_ to the configuration page.
    RegisterSetupPages();
    BuildPages();

    AddPlugins();

    window_->SetMultilineTabs(RootNumber("APPLICATION_USE_MULTILINE_TABS") != 0);
}

Program::~Program() {
    // Shutdown() returns at once when it has already run, so an explicit call before destruction
    // does no harm.
    Shutdown();
    notify::RegisterBalloonTray(nullptr);
}

void Program::BuildPages() {
    struct BuiltIn {
        const char* name;
        int captionLine;
        int icon; // 0: the style's information icon
    };
    // The order fixes the tab numbers: reminders 0, mail 1, popup killer 2, about 3, configuration
    // 4. ShowRemindersTab(), ShowMailTab(), Open() and QtMailCheckHost use these numbers directly,
    // so a page inserted or moved here means changing them too. Plug-in tabs are added later and
    // leave the numbers as they are.
    const BuiltIn pages[] = {{"reminders::CReminderPP", 24, kIconTabReminders},
                             {"CEmailPP", 23, kIconTabMail},
                             {"CPopupKillerPP", 220, kIconTabPopupKiller},
                             {"CAboutPP", 85, 0},
                             {"CSetupPP", 86, kIconTabConfiguration}};
    for (const BuiltIn& p : pages) {
        // The view makes the comparisons below compare text; with plain char pointers they would
        // compare addresses.
        const std::string_view name = p.name;
        QWidget* page = nullptr;
        if (name == "reminders::CReminderPP") {
            reminders::CReminderPP::Options options;
            options.folders = setup_.reminderFolders;
            options.clock = setup_.clock;
            // The watch is moved out of setup_, so this page can be built only once with a
            // supplied watch.
            options.clockWatch = std::move(setup_.clockWatch);
            options.startTimers = setup_.startTimers;
            reminderPage_ = new reminders::CReminderPP(std::move(options), *this, tray_);
            page = reminderPage_;
        } else if (name == "CEmailPP") {
            mailPage_ = new mail::CEmailPP(setup_.programFolder, setup_.privateFolder);
            QObject::connect(mailPage_, &mail::CEmailPP::newFilterRequested, mailPage_,
                             [this](const mail::FilterSource& source) {
                                 mail::NewFilterFromMessage(window_.get(), setup_.programFolder,
                                                            source, mail::MobileDeviceNames());
                             });
            mail::FilterEditor() = [this](QWidget* parent, const std::string& path) {
                return mail::EditFilterFile(parent, setup_.programFolder, path,
                                            mail::MobileDeviceNames());
            };
            QObject::connect(mailPage_, &mail::CEmailPP::setupRequested, window_.get(),
                             [this] { Open(2); });
            page = mailPage_;
        } else if (name == "CPopupKillerPP") {
            // The advanced button is the configuration tab's request 1.
            page = new popupkiller::CPopupKillerPP(*popupKiller_, [this] { Open(1); });
        } else if (name == "CSetupPP") {
            // The third port is a function rather than a list: it takes a fresh snapshot at each
            // call, so the page sees accounts that were loaded or changed after it was built. At
            // this point StartMailCheckThread() has not yet loaded them.
            setup_pages::SetupSheetPorts ports{pageTable_, lock_, [] {
                                                   std::vector<std::string> names;
                                                   for (const mail::MailAccount& a :
                                                        mail::ProcessMailAccounts().Snapshot()) {
                                                       names.push_back(a.m_strShortName);
                                                   }
                                                   return names;
                                               }};
            setupPage_ = new setup_pages::CSetupPP(std::move(ports));
            // The user's Exit asks the page's question; the end of the
            // session does not.
            QObject::connect(window_.get(), &CPropertyAPPLICATION::exitConfirmed, setupPage_,
                             &setup_pages::CSetupPP::LeavePage);
            page = setupPage_;
        } else {
            page = EmptyPage(p.name);
        }
        QIcon icon = p.icon ? ProductIcon(p.icon)
                            : window_->style()->standardIcon(QStyle::SP_MessageBoxInformation);
        window_->AddPage(page, QString::fromStdString(Lang(p.captionLine)), icon);
    }
    Step("Adding tabs...");
}

// Runs in fixed stages: load all plug-ins, give each one a tab, attach the tab widget, and only
// then start them, so that a plug-in's background work begins with its page in place. The guard is
// cleared last, because until StartAll() returns a plug-in could still bring the start down.
void Program::AddPlugins() {
    Step("Seeking for plugins...");
    plugins_->LoadAll();
    Step("Adding plugins to tabs...");
    QTabWidget* tabs = window_->Tabs();
    for (int i = 0; i < plugins_->Count(); ++i) {
        window_->AddPage(plugins_->Page(i), plugins_->Caption(i), plugins_->Icon(i));
        // The tab just added is the last one. After the five built-in pages the first plug-in sits
        // at index 5, which is count() - 1 with six tabs.
        tabs->setTabToolTip(tabs->count() - 1, plugins_->ToolTip(i));
    }
    plugins_->AttachTabs(tabs);
    Step("Starting backgrond activity of plugins...");
    plugins_->StartAll();
    // The start has passed the plug-ins: none of them stopped it.
    plugins::StartGuard::ClearAll();
}

// Call once, after construction. The window is initialised before the workers start, since it
// adopts them and the mail check reads its visibility through the host. The auto-dial switch set
// to false here is set back to true in Shutdown().
void Program::Start() {
    autoDial_.SetAutoDial(false);
    Step("Starting main app...");
    CPropertyAPPLICATION::InitOptions init;
    init.trayAvailable = setup_.trayAvailable;
    init.helpFile = setup_.helpFile;
    init.startTimers = setup_.startTimers;
    window_->Initialise(init);
    if (setup_.startTimers) {
        // The queued balloons are served every two seconds, over the window.
        auto* balloons = new QTimer(window_.get());
        QObject::connect(balloons, &QTimer::timeout, window_.get(),
                         [w = window_.get()] { notify::ServeBalloonQueue(w); });
        balloons->start(2000);
    }
    StartAutomaticMailThreads();
    StartMailCheckThread();
    trayIcons_->UpdateTrayIcon(false);
}

void Program::StartAutomaticMailThreads() {
    // A worker in the middle of a send ends at its server's time-out; the
    // program does not wait that long.
    constexpr int kWaitMs = 3000;
    // This worker and the next run on the same AutomaticMail object, one in RunReplies() and one
    // in RunForwarding(), so its state is shared between two threads. Each closure holds its own
    // shared_ptr, which keeps the object alive if a worker overruns the wait.
    window_->AdoptWorker(
        std::make_unique<BoundedThread>([mail = automaticMail_] { mail->RunReplies(); }), kWaitMs);
    window_->AdoptWorker(
        std::make_unique<BoundedThread>([mail = automaticMail_] { mail->RunForwarding(); }),
        kWaitMs);
    window_->AdoptWorker(std::make_unique<BoundedThread>([f = reminderForwarder_] { f->Run(); }),
                         kWaitMs);
}

// Loads the account list before either thread starts, so the first round already has accounts to
// work on. Two workers result: the scheduled checker, and the IMAP watcher that asks the checker
// for an early check of one mailbox.
void Program::StartMailCheckThread() {
    mail::ProcessMailAccounts().Load();
    mailHost_ = std::make_shared<QtMailCheckHost>(*window_, *mailIcon_, *bridge_);
    // A weak pointer keeps the host from prolonging the assistants' life. The check thread may
    // hold the host after the Program is gone; lock() then yields null and the announcement is
    // dropped.
    mailHost_->announceByCharacter = [part = std::weak_ptr(assistants_)] {
        if (auto p = part.lock()) {
            p->AnnounceNewMail();
        }
    };
    // The checker is handed plain references to the host and the automatic mail, so the worker's
    // closure below also captures both shared pointers, although its body uses only the checker.
    auto checker = std::make_shared<mail::MailChecker>(*mailHost_, *bridge_, *automaticMail_,
                                                       setup_.programFolder);
    // The thread keeps the host alive until it has ended.
    window_->AdoptWorker(
        std::make_unique<BoundedThread>(
            [host = mailHost_, checker, mail = automaticMail_] { checker->Run(); }),
        7000);
    mail::ImapIdleHooks hooks;
    hooks.changed = [checker](const std::string& mailbox) { checker->CheckSoon(mailbox); };
    // Only the status text hears of it: the scheduled check reports the
    // account's failures by its own rule.
    hooks.failed = [](const mail::MailAccount& a, const std::string& reason) {
        mail::AppendStatus(OwnText(kLineImapIdleLost, {a.m_strEmail, reason}));
    };
    // Converts seconds to milliseconds, so a setting of 30 gives 30000. It is read at each call,
    // which lets a changed time-out take effect without restarting the watcher.
    hooks.timeoutMs = [] { return mail::ReadMailCheckSettings().timeoutSeconds * 1000; };
    imapIdle_ = std::make_shared<mail::ImapIdleWatcher>(std::move(hooks));
    window_->AdoptWorker(
        std::make_unique<BoundedThread>([watcher = imapIdle_, checker] { watcher->Run(); }), 3000);
}

// The order matters throughout. Notices and icons go first so that no new clicks come in, then the
// bridge is released, the threads are told to stop and woken, and the window waits for them. Only
// after that do the assistants, plug-ins and window go, because a worker may still be using them
// until StopWorkers() returns.
void Program::Shutdown() {
    if (shutDown_) {
        return;
    }
    shutDown_ = true;
    notify::RegisterDesktopNotices(nullptr);
    trayIcons_->RemoveAll();
    // An open box of the mail check must not hold up its thread's end.
    bridge_->BeginShutdown();
    // Set before the wake calls, so that a thread roused by them finds the flag already up instead
    // of going back to its wait.
    g_stopThreads = 1;
    mail::WakeMailCheck();
    // The watcher exists only after Start(); a Program that was built but not started is shut down
    // with this pointer still null.
    if (imapIdle_ != nullptr) {
        imapIdle_->Stop();
    }
    popupKiller_->Wake();
    automaticMail_->Wake();
    reminderForwarder_->Wake();
    window_->StopWorkers();
    // The scripts end within their bounded wait, before their windows go.
    assistants_->Shutdown();
    // Each plug-in ends before its page and widgets go with the window.
    plugins_->ExitAll();
    window_.reset();
    autoDial_.SetAutoDial(true);
    // These objects belonged to the window's tree and went with it. Clearing the pointers lets
    // later null tests, such as the one in EndBySignal(), give the right answer.
    trayIcons_ = nullptr;
    mailIcon_ = nullptr;
    reminderPage_ = nullptr;
    mailPage_ = nullptr;
    setupPage_ = nullptr;
}

// One batch may hold several kinds of request, and they are served in the order written here, not
// in the order they arrived. Locking comes before the setup and compose requests, so a batch that
// contains both has to pass the lock it has just set.
void Program::Serve(const platform::SingleInstance::Requests& requests) {
    if (shutDown_) {
        return;
    }
    if (requests.shows > 0) {
        trayIcons_->ShowFromSecondCopy();
    }
    if (requests.refreshes > 0) {
        FilesChanged();
    }
    if (requests.locks > 0) {
        lock_.LockNow();
    }
    if (requests.changed != 0) {
        ReadAgain(requests.changed);
    }
    // Behind the lock, like every other way into the window.
    if (requests.setupRequest != 0 && lock_.Ask()) {
        Open(requests.setupRequest);
    }
    for (const platform::ComposeNotice& n : requests.composes) {
        // The lock is asked again for each message. One refusal drops the remaining messages of
        // the batch, while the scripts and balloons below are still served.
        if (!lock_.Ask()) {
            break;
        }
        mail::ComposeRequest r{n.to, n.cc, n.subject, n.body, -1, n.attachments};
        auto* composer = new mail::CQuickSendDialog(setup_.programFolder, r, window_.get());
        composer->setAttribute(Qt::WA_DeleteOnClose);
        composer->show();
        composer->raise();
        composer->activateWindow();
    }
    for (const std::string& script : requests.assistantScripts) {
        // Only the word test is told apart; a request with another name plays the mail script.
        if (script == "test") {
            assistants_->RunTest();
        } else {
            // Asked for by name: played whatever the occasion flags say.
            assistants_->Run(notify::AgentScript::Mail,
                             notify::TakeAgentSettings(notify::LocalDayTime()).mode);
        }
    }
    for (const platform::BalloonNotice& n : requests.balloons) {
        // A request without a title gets the product's title.
        notify::QueueBalloon(n.title.empty() ? g_productTitle : n.title, n.text, false, {0, 0},
                             n.durationMs, notify::kBalloonIconInformation,
                             notify::kBalloonShowCloseButton | notify::kBalloonTopmost);
    }
}

// The argument is a set of bits, and each area is tested on its own, so one call may reload
// several. Accounts come before settings, which means that the mail page's Refresh() already sees
// the new list when both bits are set.
void Program::ReadAgain(unsigned changed) {
    if ((changed & platform::kChangedAccounts) != 0) {
        // The mail page rebuilds its account tabs when told; the check
        // thread takes the list afresh on every round.
        mail::ProcessMailAccounts().Reload();
    }
    if ((changed & platform::kChangedKillList) != 0) {
        popupKiller_->ReloadList();
    }
    // Filter files need nothing here: each account's check reads them anew.
    if ((changed & platform::kChangedSettings) != 0) {
        // What the program keeps from its start; everything else is read
        // where it is used.
        g_showDateIcon = RootNumber("_DONT_SHOW_TODAY_ON_TRAYICON") == 0 ? 1 : 0;
        // Stored the direct way round: a non-zero value turns it on. The date setting above is
        // stored as a wish not to show, so there 0 becomes 1 and anything else becomes 0.
        g_mailIconProtect = RootNumber(mail::kTrayIconProtectValue) != 0 ? 1 : 0;
        window_->SetMultilineTabs(RootNumber("APPLICATION_USE_MULTILINE_TABS") != 0);
        trayIcons_->UpdateTrayIcon(false);
        mailPage_->Refresh();
        popupKiller_->ReadSettingsAgain();
    }
}

// --- ReminderStatus ---------------------------------------------------------

bool Program::StopFlashing() {
    // Like its neighbours, this uses reminderPage_ without a null test, so it may be called only
    // between BuildPages() and Shutdown().
    return reminderPage_->StopFlashing();
}

bool Program::Pending() {
    return reminderPage_->Pending();
}

void Program::DeleteAll() {
    reminderPage_->DismissAll();
}

void Program::FocusList() {
    reminderPage_->FocusList();
}

void Program::PageShown() {
    reminderPage_->PageShown();
}

void Program::FilesChanged() {
    reminderPage_->RefreshSortFill();
}

// Blocks in exec() until the calendar is closed. Events imported meanwhile refresh the reminder
// page at once through FilesChanged(). Tasks appear only when their setting is non-zero; their
// folder is derived from the install folder in the settings, or from the program folder when that
// entry is empty or the key cannot be opened.
void Program::OpenCalendar() {
    reminders::CCalendarDialog::Options options;
    options.sources.remindersFolder = setup_.reminderFolders.reminders;
    options.sources.archiveFolder = setup_.reminderFolders.archive;
    if (RootNumber(reminders::kShowTasksInCalendarValue) != 0) {
        CSettingsKey root;
        std::string install;
        if (root.Open(Hive::CurrentUser, kSettingsRoot)) {
            install = root.Text(kInstallFolderValue);
        }
        options.sources.taskFolder =
            reminders::TaskFolderFor(install.empty() ? setup_.programFolder : install);
    }
    options.htmlFolder = ResolveName(setup_.programFolder, "HTML_files");
    options.clock = setup_.clock;
    reminders::CCalendarDialog calendar(std::move(options), window_.get());
    calendar.eventsImported = [this] { FilesChanged(); };
    calendar.exec();
}

// --- MailControl ------------------------------------------------------------

void Program::CheckAllNow() {
    mail::RequestCheckAll();
}

bool Program::CheckRunning() {
    return g_mailCheckRunning != 0;
}

void Program::MailTabShown() {
    mailIcon_->TabShown();
}

// --- PopupKillerControl -----------------------------------------------------

bool Program::Available() {
    return popupKiller_->Available();
}

void Program::Start(int howOften, bool enabled) {
    // A null result means that there is no new thread to look after. Otherwise the window takes
    // ownership, and Shutdown() gives the thread up to five seconds to end.
    if (std::unique_ptr<BoundedThread> thread = popupKiller_->Start(howOften, enabled)) {
        window_->AdoptWorker(std::move(thread), 5000);
    }
}

bool Program::KillAllMode() {
    return popupKiller_->KillAllMode();
}

void Program::SetKillAllMode(bool on) {
    popupKiller_->SetKillAllMode(on);
}

// --- SetupPages -------------------------------------------------------------

void Program::Open(int page) {
    // The tab serves the request on its next tick, built or not yet.
    setup_pages::g_setupPageToOpen = page;
    // Tab 4 is the configuration page. The number is stored before the tab is shown, so the page
    // finds the request waiting when its tick comes.
    window_->ShowOnTab(4);
}

// Only gives up what is open on the configuration page. The workers and the window are left to
// Shutdown(), which main() reaches by destroying the Program after the event loop ends.
void Program::EndBySignal() {
    if (setupPage_ != nullptr) {
        setupPage_->Abandon();
    }
}

// --- reminders::ReminderPageHost ---------------------------------------------------------

void Program::RestartLockTimer() {
    lock_.RestartTimer();
}

void Program::OpenSetupPage(int page) {
    Open(page);
}

bool Program::ShowRemindersTab() {
    return window_->ShowOnTab(0);
}

void Program::RefreshTrayIcon(bool recreate) {
    trayIcons_->UpdateTrayIcon(recreate);
}

void Program::AnnounceReminderWindow(QWidget* popup) {
    assistants_->AnnounceReminderWindow(popup);
}

void Program::AnnounceReminders() {
    assistants_->AnnounceReminders();
}

// --- AssistantCompanion ---------------------------------------------------------

void Program::Offer() {
    assistants_->Offer();
}

void Program::AccompanyTip(bool closed) {
    assistants_->AccompanyTip(closed);
}

bool Program::StartForwarding(int kind, const std::string& path) {
    return reminderForwarder_->Start(kind, path);
}

// --- mail::MailTrayHost -------------------------------------------------------

bool Program::ShowMailTab() {
    // The result tells the caller whether the tab was really shown; the notice's read action
    // depends on it.
    return window_->ShowOnTab(1);
}

} // namespace mornbell::app
