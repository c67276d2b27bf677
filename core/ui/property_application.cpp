/*
 * Implements the main window: its tabs, the panel that covers them while locked, its buttons and
 * its way in and out of the tray. ShowMain asks the lock before a hidden, minimised or covered
 * window comes up, and Cover and Uncover swap the tabs for the panel. Closing has two paths, told
 * apart by exiting_: the close box only puts the window away, while a confirmed RequestExit lets
 * the close through and emits closed. Worker threads are adopted here and waited for once, at
 * shutdown. The lock, the reminders, the plug-ins and the periodic checks are reached through
 * ports_.
 */
#include "core/ui/property_application.h"
#include "common/ui/lang_text.h"

#include "common/app_state.h"
#include "common/icon_table.h"
#include "common/language_table.h"
#include "common/own_lines.h"
#include "common/root_values.h"
#include "common/settings_key.h"
#include "common/ui/app_icons.h"
#include "common/ui/confirm_dialog.h"
#include "core/ui/multi_row_tab_bar.h"
#include "core/ui/tip_of_the_day.h"
#include "platform/open_web_address.h"
#include "platform/ui/desktop_open.h"
#include "platform/ui/message_box.h"

#include <unistd.h>

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace mornbell {
namespace {

// The periodic checks are asked every minute and go by the wall clock: a
// twelve-hour timer would not count the hours the machine slept.
constexpr int kPeriodicTimerMs = 60000;

} // namespace

CPropertyAPPLICATION::CPropertyAPPLICATION(const QString& title, ShellPorts ports, QWidget* parent)
    : QWidget(parent), ports_(ports), tabs_(new QTabWidget(this)) {
    setWindowTitle(title);
    setObjectName("CPropertyAPPLICATION");
    setWindowIcon(ProductIcon(kIconTrayNormal));
    // The setting is worded as a refusal, so 0 means that icons are shown. It is read only here,
    // and a change therefore takes effect with the next window.
    showTabIcons_ = RootNumber("_Setup_Wyglad_Dont_show_icons_on_tabs") == 0;
    bool centred = RootNumber("_Setup_ogolne_center_text_in_buttons") == 1;

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    // The panel and the tabs share one layout. A hidden widget takes no room there, so hiding one
    // and showing the other makes them trade places.
    lockedPanel_ = new QWidget(this);
    lockedPanel_->setObjectName("LockedPanel");
    auto* panel = new QVBoxLayout(lockedPanel_);
    panel->addStretch();
    auto* lockedText = new QLabel(QString::fromStdString(OwnText(kLineLockedPanel)), lockedPanel_);
    lockedText->setAlignment(Qt::AlignCenter);
    lockedText->setWordWrap(true);
    panel->addWidget(lockedText);
    auto* unlock = new QPushButton(QString::fromStdString(OwnText(kLineUnlock)), lockedPanel_);
    unlock->setObjectName("UnlockButton");
    panel->addWidget(unlock, 0, Qt::AlignCenter);
    panel->addStretch();
    lockedPanel_->hide();
    layout->addWidget(lockedPanel_, 1);
    connect(unlock, &QPushButton::clicked, this, &CPropertyAPPLICATION::UnlockFromPanel);
    auto* row = new QHBoxLayout;
    row->addStretch();
    hide_ = MakeButton(21, kIconButtonMinimize, centred);
    exit_ = MakeButton(22, kIconButtonExit, centred);
    tip_ = MakeButton(844, kIconButtonTip, centred);
    // The toolkit's own caption of a help button.
    QDialogButtonBox standard(QDialogButtonBox::Help);
    help_ = new QPushButton(ProductIcon(kIconButtonHelp),
                            standard.button(QDialogButtonBox::Help)->text(), this);
    help_->setAutoDefault(false);
    for (QPushButton* b : {hide_, exit_, tip_, help_}) {
        row->addWidget(b);
    }
    layout->addLayout(row);

    connect(hide_, &QPushButton::clicked, this, &CPropertyAPPLICATION::HideToTray);
    connect(exit_, &QPushButton::clicked, this, [this] { RequestExit("DONT_SHOW_exit_1"); });
    connect(tip_, &QPushButton::clicked, this, &CPropertyAPPLICATION::ShowTip);
    connect(help_, &QPushButton::clicked, this, &CPropertyAPPLICATION::ShowHelp);
    auto* helpKey = new QShortcut(QKeySequence::HelpContents, this);
    connect(helpKey, &QShortcut::activated, this, &CPropertyAPPLICATION::ShowHelp);
    resize(700, 500);
}

CPropertyAPPLICATION::~CPropertyAPPLICATION() {
    // Runs before the base class deletes the child widgets, so the workers are waited for while
    // the pages still exist. If StopWorkers was already called, this does nothing.
    StopWorkers();
}

QPushButton* CPropertyAPPLICATION::MakeButton(int captionLine, int icon, bool centred) {
    auto* b = new QPushButton(ProductIcon(icon), L(captionLine), this);
    b->setAutoDefault(false);
    if (!centred) {
        b->setStyleSheet("text-align: left; padding: 4px 10px;");
    }
    return b;
}

QPushButton* CPropertyAPPLICATION::Button(ButtonId id) const {
    switch (id) {
    case kButtonHide:
        return hide_;
    case kButtonExit:
        return exit_;
    case kButtonTip:
        return tip_;
    case kButtonHelp:
        return help_;
    }
    return nullptr;
}

void CPropertyAPPLICATION::AddPage(QWidget* page, const QString& caption, const QIcon& icon) {
    // An empty icon is stored as well when icons are off. tabIcons_ must gain one entry per tab,
    // because SetMultilineTabs reads it by tab index.
    QIcon shown = showTabIcons_ ? icon : QIcon();
    tabs_->addTab(page, shown, caption);
    if (multiBar_) {
        multiBar_->AddTab(shown, caption);
    }
    tabIcons_.push_back(shown);
}

void CPropertyAPPLICATION::SetMultilineTabs(bool multiline) {
    // Asking for the state already in force does nothing, so a second bar is never stacked on the
    // first.
    if (multiline == (multiBar_ != nullptr)) {
        return;
    }
    if (!multiline) {
        // Deleting the bar also drops both of its connections to the tabs.
        delete multiBar_;
        multiBar_ = nullptr;
        tabs_->tabBar()->show();
        return;
    }
    multiBar_ = new MultiRowTabBar(this);
    // The new bar is filled from the tabs that exist now; AddPage adds later ones to both.
    for (int i = 0; i < tabs_->count(); ++i) {
        multiBar_->AddTab(tabIcons_[static_cast<size_t>(i)], tabs_->tabText(i));
    }
    multiBar_->SetCurrent(tabs_->currentIndex());
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, multiBar_);
    // While the panel covers the tabs the new bar must stay hidden too; Uncover shows it later.
    multiBar_->setVisible(!covered_);
    tabs_->tabBar()->hide();
    connect(multiBar_, &MultiRowTabBar::currentChanged, tabs_, &QTabWidget::setCurrentIndex);
    // The two connections form no endless loop: a click changes the page, the page change calls
    // SetCurrent, and checking a button there emits no click.
    connect(tabs_, &QTabWidget::currentChanged, multiBar_, &MultiRowTabBar::SetCurrent);
}

bool CPropertyAPPLICATION::Initialise(const InitOptions& options) {
    trayAvailable_ = options.trayAvailable;
    helpFile_ = options.helpFile;

    CSettingsKey kill;
    if (!kill.OpenOrCreate(Hive::CurrentUser, kWindowsToKillKey)) {
        show();
        platform::ShowMessageBox(OwnText(kLineKillerKeyFailure), OwnText(kLineCaptionError), 16,
                                 this);
        return false;
    }
    // The value is brought into range before the cast: 0 or a negative number becomes 4, 30 stays
    // 30 and 7200 becomes 3600.
    long howOften = kill.Number("HOW_OFTEN");
    // Any longer interval is an hour; a narrowing cast must not wrap.
    ports_.popupKiller.Start(howOften < 1 ? 4 : static_cast<int>(std::min(howOften, 3600L)),
                             kill.Number("ENABLED") != 0);

    if (!trayAvailable_) {
        // Without a tray nothing would ask before the window is in sight:
        // the locked panel covers the tabs until the lock lets the user in.
        if (ports_.lock.WouldAsk()) {
            Cover();
        }
        show();
    } else if (RootNumber("APPLICATION_DONT_HIDE") == 0 || !ShowMain()) {
        // Reached when the setting asks for a hidden start, or when it asks for a visible one and
        // the lock refuses. ShowMain is not called in the first case, so the lock then asks
        // nothing.
        hide();
    }

    // The checks of the start are no timer's: they run also where the
    // timers are off.
    ports_.periodic.Run();
    if (options.startTimers) {
        periodicTimer_ = new QTimer(this);
        connect(periodicTimer_, &QTimer::timeout, this, [this] { ports_.periodic.Run(); });
        periodicTimer_->start(kPeriodicTimerMs);
    }
    // The deferred start-up work, once the event loop runs.
    QTimer::singleShot(0, this, [this] {
        // Run with the window as context, so the call is dropped if the window is destroyed before
        // the loop gets to it.
        tabs_->setCurrentIndex(0);
        ports_.assistants.Offer();
    });
    return true;
}

bool CPropertyAPPLICATION::ShowOnTab(int index) {
    // The tab is changed only after the lock has agreed, so a refused request leaves the window as
    // it was.
    if (!ShowMain()) {
        return false;
    }
    tabs_->setCurrentIndex(index);
    return true;
}

bool CPropertyAPPLICATION::ShowMain() {
    // A window already in sight and uncovered is just raised, without a question. The covered case
    // needs its own test because such a window does count as shown.
    if (covered_ || !ShownToUser()) {
        if (!ports_.lock.Ask()) {
            return false;
        }
        Uncover();
    }
    showNormal();
    raise();
    activateWindow();
    return true;
}

void CPropertyAPPLICATION::LockAway() {
    // Covered first, because without a tray HideToTray only minimises and the desktop can bring
    // the window back by itself.
    Cover();
    HideToTray();
}

void CPropertyAPPLICATION::LockEngaged() {
    // A window the user is looking at is left open here; only one out of sight gets the panel, so
    // that its next show has to ask.
    if (!ShownToUser()) {
        Cover();
    }
}

void CPropertyAPPLICATION::Cover() {
    if (covered_) {
        return;
    }
    covered_ = true;
    tabs_->hide();
    if (multiBar_) {
        multiBar_->hide();
    }
    lockedPanel_->show();
}

void CPropertyAPPLICATION::Uncover() {
    if (!covered_) {
        return;
    }
    covered_ = false;
    lockedPanel_->hide();
    if (multiBar_) {
        multiBar_->show();
    }
    tabs_->show();
}

void CPropertyAPPLICATION::UnlockFromPanel() {
    if (ports_.lock.Ask()) {
        Uncover();
    }
}

void CPropertyAPPLICATION::HideToTray() {
    ports_.lock.RestartTimer();
    ports_.reminders.FocusList();
    if (!trayAvailable_) {
        // With no tray icon to click, a hidden window could not be brought back, so it stays on
        // the task bar.
        showMinimized();
        return;
    }
    hide();
    int current = tabs_->currentIndex();
    // Only tabs from index 5 on belong to plug-ins. The port is given the tab index itself, not a
    // number counted from the first plug-in.
    if (IsPluginTab(current)) {
        ports_.plugins.PageDeactivated(current);
    }
}

bool CPropertyAPPLICATION::RequestExit(const std::string& confirmationFlag) {
    ConfirmSetup s;
    s.valueName = confirmationFlag;
    s.message = std::string(1, '\n').append(Lang(27));
    s.title = Lang(26);
    s.iconKind = kIconWarning;
    s.buttonSet = kButtonsYesNo;
    s.centred = true;
    // The tray menu can ask for the exit while the window is hidden; the box then gets no parent.
    CConfirmDialog box(s, isVisible() ? this : nullptr);
    // Any answer but 1 counts as a refusal and leaves everything running.
    if (box.Run() != 1) {
        return false;
    }
    // Must be set before close(), since closeEvent reads it to tell a confirmed exit from a click
    // on the close box. The signal also goes out first, so that the tray can show the shutdown
    // before the window goes.
    exiting_ = true;
    emit exitConfirmed();
    close();
    return true;
}

void CPropertyAPPLICATION::ShowCloseBoxInfo() {
    ConfirmSetup s;
    s.valueName = "DONT_SHOW_minimalize_instead_close_message";
    s.message = Lang(452);
    s.title = Lang(404);
    s.iconKind = kIconInformation;
    s.buttonSet = kButtonsOk;
    s.centred = true;
    s.countdownSeconds = 30;
    CConfirmDialog box(s, this);
    box.Run();
}

void CPropertyAPPLICATION::ShowHelp() {
    std::string file = helpFile_;
    if (file.empty()) {
        CSettingsKey root;
        if (root.Open(Hive::CurrentUser, kSettingsRoot)) {
            file = root.Text(kInstallFolderValue) + "/help.hlp";
        }
    }
    // The HTML help is tried first; the desktop opens what it can and a box
    // says when nothing could.
    std::string folder = file.substr(0, file.find_last_of('/') + 1);
    // The folder keeps its final slash: /opt/m/help.hlp gives /opt/m/help.html. A name without a
    // slash gives an empty folder, as npos + 1 wraps to 0, and the page is then looked for in the
    // working directory.
    std::string html = folder + "help.html";
    for (const std::string& candidate : {html, file}) {
        if (!candidate.empty() && access(candidate.c_str(), R_OK) == 0) {
            platform::OpenOrExplain(candidate, this);
            return;
        }
    }
    platform::ShowMessageBox(OwnText(kLineHelpNotInstalled, {html}), Lang(404), kIconInformation,
                             this);
    // Neither help file could be read, so after the message the readme in the same folder is
    // opened, if there is one.
    std::string readme = folder + "README.md";
    if (access(readme.c_str(), R_OK) == 0) {
        platform::OpenOrExplain(readme, this);
    }
}

void CPropertyAPPLICATION::ShowTip() {
    ShowTipOfTheDay(this, ports_.assistants);
}

void CPropertyAPPLICATION::AdoptWorker(std::unique_ptr<BoundedThread> thread, int waitMs) {
    // Adopt workers before shutdown: once StopWorkers has run, it returns at once and would not
    // wait for a later one.
    workers_.push_back({std::move(thread), waitMs});
}

void CPropertyAPPLICATION::StopWorkers() {
    // Main calls this and the destructor calls it again; the flag makes the second call harmless.
    if (stopped_) {
        return;
    }
    stopped_ = true;
    g_stopThreads = 1;
    // The waits follow one another, so their limits add up: two stuck workers with 7000 and 3000
    // ms can hold the shutdown for 10 seconds.
    for (Worker& w : workers_) {
        w.thread->WaitFor(w.waitMs);
        w.thread.reset();
    }
    workers_.clear();
}

void CPropertyAPPLICATION::closeEvent(QCloseEvent* event) {
    if (exiting_) {
        event->accept();
        emit closed();
        return;
    }
    // The window's own close box never ends the program.
    event->ignore();
    // The explanation comes before hiding because the box is a child of this window and should
    // appear over it.
    ShowCloseBoxInfo();
    HideToTray();
}

void CPropertyAPPLICATION::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    emit visibilityChanged();
}

void CPropertyAPPLICATION::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    emit visibilityChanged();
}

void CPropertyAPPLICATION::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Other state changes, such as the change of the window title, pass here as well and are left
    // to the base class.
    if (event->type() == QEvent::WindowStateChange) {
        // The desktop can restore a minimised window without asking us:
        // cover it on the way down when the next show would ask.
        if (isMinimized() && ports_.lock.WouldAsk()) {
            Cover();
        }
        emit visibilityChanged();
    }
}

void CPropertyAPPLICATION::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // x() and y() include the window frame, unlike the position in the event, so plug-ins are told
    // the outer corner.
    ports_.plugins.MainWindowMoved(x(), y());
}

} // namespace mornbell
