// The whole program in the pseudo-language (every text of the language file
// marked, see tests/fixtures/make_pseudo_language.py): every tab, every page
// of the settings tree and every window their buttons open is walked, and
// each visible text must carry the marks. A text written into the code
// instead of the language file shows up here.
#include "app/program.h"
#include "common/app_state.h"
#include "common/language_table.h"
#include "common/secret.h"
#include "common/settings_key.h"
#include "common/ui/toolkit_language.h"
#include "core/ui/property_application.h"
#include "core/ui/tray_icons.h"
#include "core/ui/tray_menu.h"
#include "mail/mail_account.h"
#include "mail/message_lists.h"
#include "notify/balloon_queue.h"
#include "platform/fake/fake_clock_change.h"
#include "platform/fake/fake_foreign_windows.h"
#include "platform/fake/fake_session_lock_watch.h"
#include "platform/fake/fake_sound.h"
#include "platform/fake/fake_tray.h"
#include "reminders/reminder_files.h"
#include "setup_pages/ui/setup_pp.h"
#include "tests/reminders/reminder_test_support.h"
#include "tests/support/temp_folder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QColorDialog>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

using namespace mornbell;

namespace {

// Shows the real program window and collects each visible text that lacks the marks, failing only
// at the end with the whole list. The fixture loads the marked language file, replaces sound,
// tray, clock and desktop tools with fakes and builds the program. The test then steps through
// tabs and settings pages, handing each to one TextWalk. A WindowWatch feeds the same TextWalk
// with the windows that the clicked buttons open, and closes them. All of this depends on the
// event loop running, so Settle comes after nearly every step.
const QString kOpen = QString(QChar(0x00AB));
const QString kClose = QString(QChar(0x00BB));

// The captions of the toolkit's standard buttons; its own catalogue
// translates them.
const QSet<QString>& StandardCaptions() {
    // Built on first use: the button box is a widget and needs the QApplication from main, and by
    // then SetUp has called ApplyToolkitLanguage.
    static const QSet<QString> captions = [] {
        QSet<QString> set;
        QDialogButtonBox box;
        // Each standard button is one bit, so shifting left steps from one to the next, as from Ok
        // (0x400) to SaveAll (0x800).
        for (int b = QDialogButtonBox::FirstButton; b <= QDialogButtonBox::LastButton; b <<= 1) {
            if (QPushButton* button =
                    box.addButton(static_cast<QDialogButtonBox::StandardButton>(b))) {
                set.insert(button->text());
                // Kept with and without the shortcut sign, so both "&Cancel" and "Cancel" are
                // found.
                set.insert(QString(button->text()).remove('&'));
            }
        }
        return set;
    }();
    return captions;
}

// Texts that are no language lines: the product, protocol and key names,
// and what the test itself put in as the user's data.
bool Exempt(const QString& raw) {
    QString text = raw;
    // Tags and entities go first, or their names would count as words: "<br>12&nbsp;" comes down
    // to "12" and is exempt.
    text.remove(QRegularExpression("<[^>]*>")); // rich text tags
    text.remove(QRegularExpression("&[a-z]+;"));
    text = text.simplified();
    // Only two letters in a row make a word, so "12:30", "%1" or a lone "x" needs no marks.
    static const QRegularExpression word("[^\\W\\d_]{2,}");
    if (!word.match(text).hasMatch()) {
        return true; // numbers, punctuation, placeholders
    }
    // Anchored at both ends: "POP3" and "Mornbell 2.10" pass, but "POP3 server" is a sentence of
    // the program and needs marks.
    static const QRegularExpression names(
        "^(Mornbell( +[0-9.]+)?|POP3|IMAP|SMTP|STLS|TLS|STARTTLS|ALT|CTRL|SHIFT|HTML|Opera|"
        "KB|MB|OK)$");
    if (names.match(text).hasMatch()) {
        return true;
    }
    // Looks up the raw text, because the set also holds captions with their shortcut sign.
    if (StandardCaptions().contains(raw)) {
        return true;
    }
    // A colour such as "#00ff7f" gets this far because "ff" counts as a word. The contains tests
    // below exempt the whole text, wherever in it the match stands.
    static const QRegularExpression colour("^#[0-9a-fA-F]{6}$");
    // Paths, addresses, colours and file patterns.
    return colour.match(text).hasMatch() || text.startsWith('/') || text.contains("://") ||
           text.contains('@') || text.startsWith("*.") || text.contains(".lan");
}

// The marks may stand anywhere, so a marked line with a number or a name joined to it still
// passes.
bool Marked(const QString& text) {
    return text.contains(kOpen) && text.contains(kClose);
}

// Widgets that show the toolkit's own texts.
bool ToolkitWidget(const QWidget* w) {
    // Climbs from the widget itself through its parents, so the inner parts of a chooser or a date
    // field are skipped too.
    for (const QWidget* p = w; p != nullptr; p = p->parentWidget()) {
        if (qobject_cast<const QFileDialog*>(p) || qobject_cast<const QColorDialog*>(p) ||
            qobject_cast<const QFontDialog*>(p) || qobject_cast<const QCalendarWidget*>(p) ||
            qobject_cast<const QDateTimeEdit*>(p)) {
            return true;
        }
    }
    return false;
}

// Gathers findings over any number of walks and never fails the test itself, so one run reports
// all unmarked texts together.
class TextWalk {
public:
    void Check(const std::string& where, const char* what, const QString& text) {
        if (text.isEmpty() || Marked(text) || Exempt(text)) {
            return;
        }
        // Keyed by text: the same text in several places is one entry with several places, and a
        // place visited twice counts once.
        unmarked_[text.toStdString()].insert(where + " (" + what + ")");
    }

    void Walk(QWidget* root, const std::string& where) {
        QList<QWidget*> widgets = root->findChildren<QWidget*>();
        // findChildren returns all descendants but not the root, whose own title and tooltip must
        // be checked as well.
        widgets.prepend(root);
        for (QWidget* w : widgets) {
            // Pages of tabs that are not in front count as invisible, so the caller must bring a
            // page up before walking it.
            if (!w->isVisible() || ToolkitWidget(w)) {
                continue;
            }
            ++walked_;
            // Gives places such as "tab 2/QLabel" for a label without an object name.
            Widget(w, where + "/" + Name(w));
        }
    }

    void Menu(QMenu* menu, const std::string& where) {
        for (QAction* a : menu->actions()) {
            Check(where, "menu entry", a->text());
            // An action without a tooltip of its own answers with its text; an equal one is passed
            // as empty so the entry is not listed twice.
            Check(where, "menu tooltip", a->toolTip() == a->text() ? QString() : a->toolTip());
            // Submenus are read through their actions, so no menu has to be on screen for this.
            if (a->menu() != nullptr) {
                Menu(a->menu(), where + "/" + a->text().toStdString());
            }
        }
    }

    const std::map<std::string, std::set<std::string>>& Unmarked() const { return unmarked_; }
    int Walked() const { return walked_; }

    static std::string Name(QWidget* w) {
        std::string name = w->objectName().toStdString();
        return name.empty() ? w->metaObject()->className() : name;
    }

private:
    void Widget(QWidget* w, const std::string& where) {
        // Only a window shows its title, so a title set on a child widget is ignored.
        if (w->isWindow()) {
            Check(where, "window title", w->windowTitle());
        }
        Check(where, "tooltip", w->toolTip());
        if (!w->accessibleName().isEmpty()) {
            Check(where, "accessible name", w->accessibleName());
        }
        // The first matching type decides what is read. For input fields that is only the
        // placeholder, since their content belongs to the user.
        if (auto* label = qobject_cast<QLabel*>(w)) {
            Check(where, "label", label->text());
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            Check(where, "button", button->text());
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            Check(where, "group", group->title());
        } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            // Reads the captions of all tabs at once, also of those not in front.
            for (int i = 0; i < tabs->count(); ++i) {
                Check(where, "tab", tabs->tabText(i));
                Check(where, "tab tooltip", tabs->tabToolTip(i));
            }
        } else if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
            for (int c = 0; c < tree->columnCount() && !tree->isHeaderHidden(); ++c) {
                Check(where, "header", tree->headerItem()->text(c));
            }
            // The iterator also visits items under collapsed branches, which are not on screen at
            // the moment.
            for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it) {
                for (int c = 0; c < tree->columnCount(); ++c) {
                    Check(where, "tree item", (*it)->text(c));
                }
            }
        } else if (auto* list = qobject_cast<QListWidget*>(w)) {
            for (int i = 0; i < list->count(); ++i) {
                Check(where, "list item", list->item(i)->text());
            }
        } else if (auto* table = qobject_cast<QTableWidget*>(w)) {
            for (int c = 0; c < table->columnCount(); ++c) {
                // Null for a column without a header item. The cells of the table are not checked.
                if (QTableWidgetItem* h = table->horizontalHeaderItem(c)) {
                    Check(where, "header", h->text());
                }
            }
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            // Covers the whole drop-down list, not just the current entry.
            for (int i = 0; i < combo->count(); ++i) {
                Check(where, "combo item", combo->itemText(i));
            }
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            Check(where, "placeholder", edit->placeholderText());
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
            Check(where, "placeholder", plain->placeholderText());
        } else if (auto* menu = qobject_cast<QMenu*>(w)) {
            Menu(menu, where);
        }
    }

    std::map<std::string, std::set<std::string>> unmarked_;
    int walked_ = 0;
};

// Walks and closes every window that opens while it watches: dialogs,
// message boxes, menus. The toolkit's own choosers are closed unwalked.
class WindowWatch : public QObject {
public:
    WindowWatch(TextWalk& walk, QWidget* main) : walk_(walk) {
        // Windows that exist already are marked as seen, so Poll neither walks nor closes them;
        // the main window above all must stay open.
        main->setProperty(kSeen, true);
        for (QWidget* w : QApplication::topLevelWidgets()) {
            w->setProperty(kSeen, true);
        }
        // A button may open a modal dialog, and its click() then returns only once that dialog is
        // closed. The timer still fires in the dialog's own event loop, so the dialog is walked
        // and closed from there.
        timer_.setInterval(20);
        connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
        timer_.start();
    }

    // Sets the place under which the next windows are reported; call it before the click that
    // opens them.
    void Expect(const std::string& where) { where_ = where; }
    int Opened() const { return opened_; }

    // Runs from the timer and directly from ClickButtons; the seen mark keeps a window from being
    // handled twice. A window still hidden stays unmarked and is picked up by a later poll.
    void Poll() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // A mark on the window, not its address: a new box may take the
            // place of one that is gone.
            if (!w->isVisible() || w->property(kSeen).toBool()) {
                continue;
            }
            w->setProperty(kSeen, true);
            ++opened_;
            if (!ToolkitWidget(w)) {
                walk_.Walk(w, where_ + " > " + TextWalk::Name(w));
            }
            // Closing waits for the next turn of the event loop, outside this loop over the
            // windows. The window may be gone by then, hence the guarded pointer.
            QPointer<QWidget> target(w);
            QTimer::singleShot(0, this, [target] {
                if (!target) {
                    return;
                }
                if (auto* box = qobject_cast<QMessageBox*>(target.data())) {
                    // The answer that changes nothing.
                    for (auto button : {QMessageBox::No, QMessageBox::Cancel, QMessageBox::Close,
                                        QMessageBox::Ok}) {
                        if (QAbstractButton* b = box->button(button)) {
                            b->click();
                            return;
                        }
                    }
                    // QMessageBox is itself a QDialog, so it has to be tested before the general
                    // dialog branch.
                    box->reject();
                } else if (auto* dialog = qobject_cast<QDialog*>(target.data())) {
                    dialog->reject();
                } else {
                    target->close();
                }
            });
        }
    }

private:
    static constexpr const char* kSeen = "pseudoLanguageSeen";
    TextWalk& walk_;
    QTimer timer_;
    std::string where_;
    int opened_ = 0;
};

// Waits at least 5 x 10 = 50 ms, longer than the 20 ms interval of WindowWatch, so that its poll
// and the deferred closing get their turn.
void Settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(10);
    }
}

class PseudoLanguageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed key, set before the account with its password is stored; TearDown removes the
        // provider again.
        SetSecretKeyProvider([](SecretKey& k) {
            k.fill(9);
            return true;
        });
        // Nothing the buttons start may reach the desktop.
        std::string stubs = folder.Path() + "/stubs";
        std::filesystem::create_directories(stubs);
        for (const char* tool : {"xdg-open", "xdg-email", "xdg-mime", "gio", "aplay", "paplay"}) {
            std::string path = stubs + "/" + tool;
            std::ofstream(path) << "#!/bin/sh\nexit 3\n";
            // Without the execute right the search through PATH would pass over the stub and go on
            // to the real tool.
            std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        }
        // The stub folder goes in front, so its scripts win over installed tools of the same name.
        setenv("PATH", (stubs + ":" + std::getenv("PATH")).c_str(), 1);
        std::string lan = test::FixtureDir("pseudo") + "/Pseudo.lan";
        ASSERT_TRUE(std::filesystem::exists(lan)) << lan;
        LanguageLine(0, 1, lan.c_str());
        // Proves that the marked file is really loaded: the bytes C2 AB and C2 BB are the two
        // marks in UTF-8. Otherwise nearly every text would be reported.
        ASSERT_EQ(Lang(50), "\xC2\xAB"
                            "OK\xC2\xBB");
        ApplyToolkitLanguage();
        InstallAccessibleNames();
        platform::SetProcessSound(std::make_unique<platform::FakeSound>());
        // Ends in a slash because the paths below are made by plain concatenation.
        data = folder.Path() + "/";
        std::filesystem::create_directories(data + "HTML_files");
        std::filesystem::create_directories(data + "Reminders/Old_Reminders");
        mail::ProcessMessageLists().Clear();
        mail::ProcessMessageLists().SetDataFolder(data);
        g_stopThreads = 0;
        // One account (whose server refuses at once) and one event, so that
        // their pages and lists have something to show; their names carry
        // the marks like every text of the user.
        mail::AccountForm f = mail::NewAccountForm(0);
        f.email = "user@example.org";
        // The literal is split because a hex escape takes in every hex digit that follows: the "a"
        // of "account" would become part of \xAB.
        f.shortName = "\xC2\xAB"
                      "account\xC2\xBB";
        f.password = "secret";
        f.pop3Server = "127.0.0.1";
        f.port = 1;
        f.security = mail::TlsMode::None;
        f.enabled = false;
        f.interval = 86400;
        mail::ProcessMailAccounts().Load();
        ASSERT_GE(mail::ProcessMailAccounts().Add(f), 0);
        // Six days after the fixed time in `now`, so the event still lies ahead.
        reminders::CReminder r = test::Event(2024, 5, 20, 9, 30);
        r.m_strTitle = "\xC2\xAB"
                       "event\xC2\xBB";
        r.m_strDescription = "\xC2\xAB"
                             "about the event\xC2\xBB";
        ASSERT_TRUE(reminders::SaveReminder(data + "Reminders/2024_05_20_001.reminder", r));
    }
    void TearDown() override {
        // The program goes first, while the lists, key provider and language it was built with are
        // still in place.
        program.reset();
        mail::ProcessMessageLists().Clear();
        SetSecretKeyProvider(nullptr);
        LanguageLine(0, 2, nullptr);
    }

    // Needs SetUp to have filled the data folder. The setup's callbacks capture the fixture, so
    // the program must not outlive it.
    void Build() {
        app::ProgramSetup setup;
        setup.programFolder = data;
        setup.privateFolder = folder.Path() + "/private";
        setup.reminderFolders = reminders::ReminderFolders::Below(data + "Reminders/");
        // Time stands still at `now`, so texts with dates do not depend on the day of the run.
        setup.clock = [this] { return now; };
        setup.clockWatch = std::make_unique<platform::FakeClockChangeWatch>();
        setup.sessionWatch = std::make_unique<platform::FakeSessionLockWatch>();
        setup.startTimers = false;
        setup.trayAvailable = true;
        setup.display = platform::DisplayKind::X11;
        setup.foreignWindows = [this] {
            return std::make_unique<platform::FakeForeignWindowsView>(desktop);
        };
        program = std::make_unique<app::Program>(std::move(setup), tray);
        program->Start();
    }

    // Clicks every visible button of `page` that only opens something,
    // walking what opens.
    void ClickButtons(QWidget* page, const std::string& where, WindowWatch& watch) {
        // Collected before the first click, since a click may rebuild the page; the guarded
        // pointers turn null for deleted buttons.
        QList<QPointer<QAbstractButton>> buttons;
        for (QAbstractButton* b : page->findChildren<QAbstractButton*>()) {
            // Push buttons only: check boxes, radio buttons and tool buttons are walked but not
            // clicked.
            if (b->isVisible() && b->isEnabled() && qobject_cast<QPushButton*>(b) != nullptr &&
                !Refused(b)) {
                buttons.append(b);
            }
        }
        for (const QPointer<QAbstractButton>& b : buttons) {
            // An earlier click may have deleted, hidden or disabled this button.
            if (!b || !b->isVisible() || !b->isEnabled()) {
                continue;
            }
            // Set before the click, because a modal window is walked while click() is still
            // running.
            watch.Expect(where + " [" + b->text().toStdString() + "]");
            b->click();
            Settle();
            // Picks up a window that the timer has not seen yet; the Settle after it lets the
            // closing run.
            watch.Poll();
            Settle();
        }
    }

    // Buttons that end the program, delete, apply or reach the network.
    static bool Refused(QAbstractButton* b) {
        // Compares with the loaded language lines, so the captions match with their marks. A new
        // button with such an effect must be added here or to the names below.
        for (int line : {19, 194, 1497, 1559, 102, 415, 416}) {
            if (b->text() == QString::fromStdString(Lang(line))) {
                return true;
            }
        }
        static const std::set<std::string> names = {"exitButton", "exit", "Exit", "apply"};
        return names.count(b->objectName().toStdString()) != 0;
    }

    test::TempSettingsStore store;
    test::TempFolder folder;
    std::string data;
    platform::FakeTray tray;
    platform::FakeForeignWindows desktop;
    std::time_t now = test::Local(2024, 5, 14, 12, 0, 0);
    // Declared last and so destroyed first, before the tray, desktop and folder it was built with.
    std::unique_ptr<app::Program> program;
};

// One line per text with its first place in sorted order; a text found in three places ends in
// "and 2 more".
std::string Report(const TextWalk& walk) {
    std::string out;
    for (const auto& [text, places] : walk.Unmarked()) {
        out += "  \"" + text + "\" at " + *places.begin() +
               (places.size() > 1 ? " and " + std::to_string(places.size() - 1) + " more" : "") +
               "\n";
    }
    return out;
}

TEST_F(PseudoLanguageTest, EveryVisibleTextComesFromTheLanguageFile) {
    Build();
    CPropertyAPPLICATION& window = program->Window();
    TextWalk walk;
    // Created before the window is shown, yet after Build, so the main window is already known and
    // marked.
    WindowWatch watch(walk, &window);
    window.show();
    Settle();
    QTabWidget* tabs = window.Tabs();
    for (int i = 0; i < tabs->count(); ++i) {
        window.ShowOnTab(i);
        Settle();
        std::string where = "tab " + std::to_string(i);
        walk.Walk(&window, where);
        // The settings page is left out here; its buttons are clicked page by page further down.
        if (tabs->widget(i) != &program->Setup()) {
            ClickButtons(tabs->widget(i), where, watch);
        }
    }

    // Every page of the settings tree, and what its buttons open.
    setup_pages::CSetupPP& setup = program->Setup();
    window.ShowOnTab(tabs->indexOf(&setup));
    Settle();
    QTreeWidget* tree = setup.Tree();
    tree->expandAll();
    std::vector<QTreeWidgetItem*> items;
    for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it) {
        items.push_back(*it);
    }
    // Stops if the tree is nearly empty, as the loop below would then pass with hardly a page
    // checked.
    ASSERT_GT(items.size(), 20u);
    for (size_t i = 0; i < items.size(); ++i) {
        QTreeWidgetItem* item = nullptr;
        size_t n = 0;
        // Finds the item again by its position, because selecting a page or clicking its buttons
        // may rebuild the tree and leave the pointers in `items` dangling. Only their number is
        // used.
        for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it, ++n) {
            if (n == i) {
                item = *it;
            }
        }
        if (item == nullptr) {
            // The tree has become shorter since it was counted.
            continue;
        }
        std::string where = "setup " + item->text(0).toStdString();
        tree->setCurrentItem(item);
        Settle();
        walk.Walk(&setup, where);
        if (setup.CurrentFrame() != nullptr) {
            ClickButtons(setup.CurrentFrame(), where, watch);
        }
        // Opens all branches again, in case the tree was rebuilt or folded in the meantime.
        tree->expandAll();
    }

    // The tray menu.
    QMenu* menu = BuildTrayMenu(program->TrayIcons());
    walk.Menu(menu, "tray menu");
    delete menu;

    // Lower bounds for widgets and windows: without them a walk that reached almost nothing would
    // find no unmarked text and pass.
    EXPECT_GT(walk.Walked(), 500);
    EXPECT_GT(watch.Opened(), 5) << "the buttons opened windows";
    EXPECT_TRUE(walk.Unmarked().empty()) << "texts that are not language lines:\n" << Report(walk);
    window.hide();
    program->Shutdown();
}

} // namespace

int main(int argc, char** argv) {
    // Must exist before any test runs, since widgets cannot be created without it.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
