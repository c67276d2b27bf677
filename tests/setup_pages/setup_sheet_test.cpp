// The configuration tab offscreen: the frame's contract on a small page of
// its own, and the sheet's tree, requests and rebuilds.
#include "common/language_table.h"
#include "common/ui/caption_bar.h"
#include "core/shell_ports.h"
#include "setup_pages/setup_tree.h"
#include "setup_pages/ui/setup_page.h"
#include "setup_pages/ui/setup_page_frame.h"
#include "setup_pages/ui/setup_pp.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

using namespace mornbell;
using namespace mornbell::setup_pages;

namespace {

// What the test pages did, shared by every page of one test.
struct Journal {
    // Counts calls of Store, including the refused ones.
    int stores = 0;
    bool refuse = false;
    int pagesAlive = 0;
};

// A page with one control of each kind the frame has to watch. It reports its lifetime and its
// Store calls to the journal, which outlives the page, so tests can check them after the page is
// gone.
class TestPage : public SetupPage {
public:
    TestPage(Journal& journal, QWidget* parent) : SetupPage(parent), journal_(journal) {
        ++journal_.pagesAlive;
        auto* layout = new QVBoxLayout(this);
        box = new QCheckBox("Option");
        edit = new QLineEdit;
        // The edit field, combo box and number field have no text of their own to serve as a name,
        // so the page names them. The check box and the button are left for the frame to name.
        edit->setAccessibleName("Text");
        combo = new QComboBox;
        combo->addItems({"one", "two"});
        combo->setAccessibleName("Choice");
        spin = new QSpinBox;
        spin->setAccessibleName("Number");
        test = new QPushButton("Test");
        layout->addWidget(box);
        layout->addWidget(edit);
        layout->addWidget(combo);
        layout->addWidget(spin);
        layout->addWidget(test);
    }
    ~TestPage() override { --journal_.pagesAlive; }
    // Returning false tells the frame that the values were not stored.
    bool Store() override {
        ++journal_.stores;
        return !journal_.refuse;
    }
    // The frame doesn't treat use of these widgets as a change. A test button only tries something
    // out.
    QList<QWidget*> NotChanges() const override { return {test}; }

    QCheckBox* box;
    QLineEdit* edit;
    QComboBox* combo;
    QSpinBox* spin;
    QPushButton* test;

private:
    Journal& journal_;
};

// A lock that always lets the user in and counts how often its timer is restarted.
class FakeLock : public SecurityLock {
public:
    bool Ask() override { return true; }
    void RestartTimer() override { ++restarts; }
    bool WouldAsk() override { return false; }
    void LockNow() override {}
    int restarts = 0;
};

// Holds what the sheet is built from: the page table, the lock and the account list. The sheet
// itself is made on first use, so a test can set requests or accounts before it exists.
class SheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string lan = test::SourceDir() + "/data/English.lan";
        LanguageLine(0, 1, lan.c_str());
        // These globals carry requests from other parts of the program to the sheet. They are
        // cleared here because a value left by an earlier test would be served in this one.
        g_setupPageToOpen = 0;
        g_setupTreeRebuild = 0;
        g_setupAccountIndex = 0;
        // Answers the question about unsaved changes without a dialog. It counts the questions and
        // returns the answer set by the test, where true means store.
        SetupPageFrame::LeaveQuestion() = [this](QWidget*) {
            ++questions;
            return answer;
        };
        // Two pages of the tree, and the account pages.
        for (int t : {225, 276, 151, 194, 172}) {
            table.Register(t, [this](QWidget* p) { return new TestPage(journal, p); });
        }
    }
    void TearDown() override {
        // The sheet goes first, while the question is still answered by the test. The hook is
        // cleared afterwards because it refers to this object.
        sheet.reset();
        SetupPageFrame::LeaveQuestion() = nullptr;
    }

    CSetupPP& Sheet() {
        if (!sheet) {
            // The account list is handed over as a function that reads the member each time, so a
            // rebuild sees accounts added after the sheet was made.
            sheet = std::make_unique<CSetupPP>(
                SetupSheetPorts{table, lock, [this] { return accounts; }});
            sheet->resize(900, 600);
            sheet->show();
        }
        return *sheet;
    }
    TestPage* Page() {
        SetupPageFrame* f = Sheet().CurrentFrame();
        // The cast holds because every page registered in this fixture is a TestPage. The result
        // is null when the selected entry has no page.
        return f != nullptr ? static_cast<TestPage*>(f->Page()) : nullptr;
    }
    void Select(Entry e) { Sheet().Tree()->setCurrentItem(Sheet().Item(e)); }

    Journal journal;
    SetupPageTable table;
    FakeLock lock;
    std::vector<std::string> accounts{"home", "work"};
    std::unique_ptr<CSetupPP> sheet;
    int questions = 0;
    bool answer = true;
};

// Each case gets a new page and frame, so a mark can come only from the one action under test. A
// click into a field marks the page even if nothing is typed, while text set by code doesn't.
TEST_F(SheetTest, FrameMarksOnCommandsButNotOnItsTryOuts) {
    struct Case {
        const char* what;
        std::function<void(TestPage&)> act;
        bool marks;
    };
    const Case cases[] = {
        {"check box", [](TestPage& p) { p.box->click(); }, true},
        {"test button", [](TestPage& p) { p.test->click(); }, false},
        {"combo choice", [](TestPage& p) { emit p.combo->activated(1); }, true},
        {"text set by code", [](TestPage& p) { p.edit->setText("x"); }, false},
        {"click into the edit field",
         [](TestPage& p) { QTest::mouseClick(p.edit, Qt::LeftButton); }, true},
        {"click into the number field",
         [](TestPage& p) { QTest::mouseClick(p.spin, Qt::LeftButton); }, true},
        {"the page's own change", [](TestPage& p) { emit p.changed(); }, true},
    };
    for (const Case& c : cases) {
        auto* page = new TestPage(journal, nullptr);
        SetupPageFrame frame(page, "Heading", {});
        frame.show();
        // The mouse clicks need a window that is really shown.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
        EXPECT_FALSE(frame.ApplyButton()->isEnabled()) << "disabled at open";
        c.act(*page);
        EXPECT_EQ(frame.Changed(), c.marks) << c.what;
        EXPECT_EQ(frame.ApplyButton()->isEnabled(), c.marks) << c.what;
    }
}

TEST_F(SheetTest, ApplyClearsTheMarkBeforeStoringAndARefusalMarksAgain) {
    auto* page = new TestPage(journal, nullptr);
    SetupPageFrame frame(page, "Heading", {});
    page->box->click();
    // Starts as true, so the test also fails if the signal never comes.
    bool markedDuringStore = true;
    // Looks at the frame at the moment the mark is cleared: by then Changed must already answer
    // false.
    QObject::connect(&frame, &SetupPageFrame::markChanged, [&](bool on) {
        if (!on) {
            markedDuringStore = frame.Changed();
        }
    });
    frame.ApplyButton()->click();
    EXPECT_EQ(journal.stores, 1);
    EXPECT_FALSE(frame.Changed());
    EXPECT_FALSE(markedDuringStore);
    page->box->click();
    // The page now refuses its values, so Apply must report failure and leave the button enabled
    // for another try.
    journal.refuse = true;
    EXPECT_FALSE(frame.Apply());
    EXPECT_TRUE(frame.Changed()) << "the refused values are still to store";
    EXPECT_TRUE(frame.ApplyButton()->isEnabled());
}

TEST_F(SheetTest, EveryControlOfAFrameHasAnAccessibleName) {
    auto* page = new TestPage(journal, nullptr);
    // The unnamed field sits one level deeper, in a nested form. It has to get its name from the
    // label placed before it.
    auto* form = new QWidget;
    auto* layout = new QVBoxLayout(form);
    layout->addWidget(new QLabel("Server:"));
    auto* unnamed = new QLineEdit;
    layout->addWidget(unnamed);
    page->layout()->addWidget(form);
    SetupPageFrame frame(page, "Heading", {});
    for (QWidget* w : frame.findChildren<QWidget*>()) {
        // Only controls that can take the focus need a name. isVisibleTo answers as if the frame
        // were shown, so the test needs no window.
        if (w->focusPolicy() != Qt::NoFocus && w->isVisibleTo(&frame)) {
            EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className();
        }
    }
    EXPECT_EQ(unnamed->accessibleName(), "Server:");
    EXPECT_EQ(frame.ApplyButton()->accessibleName(), "Apply changes");
}

TEST_F(SheetTest, TreeInItsOrderWithOneChildPerAccount) {
    QTreeWidget* tree = Sheet().Tree();
    QStringList roots;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        roots << tree->topLevelItem(i)->text(0);
        EXPECT_FALSE(tree->topLevelItem(i)->isExpanded()) << "roots start collapsed";
    }
    EXPECT_EQ(roots, (QStringList{"Common settings:", "Event reminder settings:",
                                  "E-mail checker settings:", "Pop-up killer", "Plugins:"}));
    QTreeWidgetItem* mail = Sheet().Item(Entry::MailAccounts);
    ASSERT_EQ(mail->childCount(), 2);
    EXPECT_EQ(mail->child(0)->text(0), "home");
    EXPECT_EQ(mail->child(1)->text(0), "work");
    EXPECT_EQ(Sheet().Item(Entry::Common)->child(8)->text(0), "Mobile devices.");
    for (int i = 0; i < kImageCount; ++i) {
        EXPECT_FALSE(Sheet().Image(i).pixmap(16, 16).isNull()) << "picture " << i;
    }
    // Two containers open their folder when expanded.
    QTreeWidgetItem* common = Sheet().Item(Entry::Common);
    // Icons can't be compared directly, so they are drawn to images. The folder picture must
    // change on expanding and return on collapsing.
    QImage closed = common->icon(0).pixmap(16, 16).toImage();
    common->setExpanded(true);
    EXPECT_NE(common->icon(0).pixmap(16, 16).toImage(), closed);
    common->setExpanded(false);
    EXPECT_EQ(common->icon(0).pixmap(16, 16).toImage(), closed);
}

TEST_F(SheetTest, SelectingOpensThePageWithItsHeadingAndAMissingPageLeavesItEmpty) {
    Select(Entry::Appearance);
    ASSERT_NE(Page(), nullptr);
    EXPECT_EQ(Sheet().CurrentFrame()->Heading()->Text(), "Appearance of application.");
    EXPECT_FALSE(Sheet().CurrentFrame()->ApplyButton()->isEnabled());
    Select(Entry::Language); // not registered here
    // The earlier page is already gone, too: an entry without a page must not leave the old one on
    // view.
    EXPECT_EQ(Sheet().CurrentFrame(), nullptr);
    EXPECT_EQ(journal.pagesAlive, 0);
    Select(Entry::Mobile); // no page at all
    EXPECT_EQ(Sheet().CurrentFrame(), nullptr);
    // Accounts are counted from 0, so item 1 is "work", and its name becomes the heading. The
    // index is also put in the global that tells which account is meant.
    Sheet().Tree()->setCurrentItem(Sheet().AccountItem(1));
    ASSERT_NE(Page(), nullptr);
    EXPECT_EQ(g_setupAccountIndex, 1);
    EXPECT_EQ(Sheet().CurrentFrame()->Heading()->Text(), "work");
}

// Both answers lead to the next page; they differ only in whether Store is called. The second
// round starts on the unchanged Appearance page that the first one opened last.
TEST_F(SheetTest, LeavingAChangedPageAsksYesStoresNoDiscards) {
    for (bool yes : {true, false}) {
        journal.stores = 0;
        questions = 0;
        answer = yes;
        Select(Entry::Appearance);
        Page()->box->click();
        Select(Entry::TrayMenu);
        EXPECT_EQ(questions, 1);
        EXPECT_EQ(journal.stores, yes ? 1 : 0);
        ASSERT_NE(Page(), nullptr) << "the next page opens in both cases";
        EXPECT_EQ(Sheet().EntryOf(Sheet().Tree()->currentItem()), Entry::TrayMenu);
        EXPECT_EQ(journal.pagesAlive, 1) << "one page at a time";
        Select(Entry::Appearance);
        // The count is still 1 from the first change, since the tray menu page was left untouched.
        EXPECT_EQ(questions, 1) << "an unchanged page asks nothing";
    }
}

// The answer is yes but the page can't store. Moving on would lose the user's input, so the page
// stays, still marked, and the tree's selection returns to it.
TEST_F(SheetTest, ARefusedStoreKeepsThePageAndItsSelection) {
    Select(Entry::Appearance);
    TestPage* page = Page();
    page->box->click();
    journal.refuse = true;
    Select(Entry::TrayMenu);
    EXPECT_EQ(Page(), page);
    EXPECT_EQ(Sheet().EntryOf(Sheet().Tree()->currentItem()), Entry::Appearance);
    EXPECT_TRUE(Sheet().CurrentFrame()->Changed());
    // A rebuild that cannot store keeps it too.
    g_setupTreeRebuild = 1;
    // Tick is called directly instead of waiting for the timer.
    Sheet().Tick();
    EXPECT_EQ(Page(), page);
    EXPECT_EQ(Sheet().EntryOf(Sheet().Tree()->currentItem()), Entry::Appearance);
    journal.refuse = false;
    Select(Entry::TrayMenu);
    EXPECT_NE(Page(), page);
}

TEST_F(SheetTest, RequestsExpandSelectAndFocusTheTree) {
    struct Case {
        int request;
        std::vector<Entry> expanded;
        Entry selected;
    };
    const Case cases[] = {
        {1, {Entry::PopupKiller}, Entry::PopupKillerMore},
        {2, {Entry::Mail, Entry::MailAccounts}, Entry::MailAccounts},
        {3, {Entry::Common, Entry::Mobile}, Entry::Mobile},
        {4, {Entry::Common}, Entry::TrayMenu},
        {5, {Entry::Common}, Entry::CharactersBasic},
    };
    for (const Case& c : cases) {
        // The old sheet is removed first, so that the request is set while no sheet exists and has
        // to wait for the new one.
        sheet.reset();
        QWidget other;
        auto* elsewhere = new QLineEdit(&other);
        other.show();
        // The focus starts in another window, so finding it in the tree shows that serving the
        // request moved it there.
        elsewhere->setFocus();
        g_setupPageToOpen = c.request; // waits until the tab exists
        Sheet();
        // A widget reports focus only in the active window.
        QApplication::setActiveWindow(sheet.get());
        // Taken after the sheet was made, so only restarts during or after the request are
        // counted.
        int restarts = lock.restarts;
        ASSERT_TRUE(QTest::qWaitFor([] { return g_setupPageToOpen == 0; }, 2500))
            << "served within a second: " << c.request;
        for (Entry e : c.expanded) {
            EXPECT_TRUE(Sheet().Item(e)->isExpanded()) << c.request;
        }
        EXPECT_EQ(Sheet().EntryOf(Sheet().Tree()->currentItem()), c.selected) << c.request;
        EXPECT_TRUE(Sheet().Tree()->hasFocus()) << c.request;
        EXPECT_GT(lock.restarts, restarts) << "the tree's focus restarts the lock's timer";
    }
    // A number that names no entry is dropped.
    g_setupPageToOpen = 9;
    Sheet().Tick();
    EXPECT_EQ(g_setupPageToOpen, 0);
    EXPECT_EQ(Sheet().EntryOf(Sheet().Tree()->currentItem()), Entry::CharactersBasic);
}

TEST_F(SheetTest, ExpansionSurvivesARebuildSelectedOrNot) {
    Sheet().Item(Entry::PopupKiller)->setExpanded(true);
    Sheet().Item(Entry::Mail)->setExpanded(true);
    Sheet().Item(Entry::Filters)->setExpanded(true);
    Sheet().Tree()->setCurrentItem(Sheet().Item(Entry::Mail));
    // The new account changes the tree, so the rebuild can't simply keep the old items. The
    // expanded state has to be carried over by entry.
    accounts.push_back("third");
    g_setupTreeRebuild = 1;
    Sheet().Tick();
    EXPECT_EQ(g_setupTreeRebuild, 0);
    EXPECT_TRUE(Sheet().Item(Entry::PopupKiller)->isExpanded());
    EXPECT_TRUE(Sheet().Item(Entry::Mail)->isExpanded()) << "selected and expanded";
    EXPECT_TRUE(Sheet().Item(Entry::Filters)->isExpanded());
    EXPECT_FALSE(Sheet().Item(Entry::Plugins)->isExpanded());
    EXPECT_FALSE(Sheet().Item(Entry::Common)->isExpanded());
    EXPECT_EQ(Sheet().Item(Entry::MailAccounts)->childCount(), 3);
    EXPECT_EQ(Sheet().Item(Entry::MailAccounts)->child(2)->text(0), "third");
}

TEST_F(SheetTest, NoRebuildOrRequestWhileThePagesQuestionIsOpen) {
    Select(Entry::Appearance);
    Page()->box->click();
    // The question stays open for longer than a tick while the account
    // list changes; the page must outlive its own question.
    SetupPageFrame::LeaveQuestion() = [this](QWidget*) {
        ++questions;
        g_setupTreeRebuild = 1;
        g_setupPageToOpen = 2;
        // qWait keeps the event loop running, so the sheet's timer fires while the question is
        // still open. Neither the rebuild nor the request may be served then, because both would
        // replace the page that is asking.
        QTest::qWait(2200);
        EXPECT_EQ(journal.pagesAlive, 1) << "the asking page is still there";
        return true;
    };
    Select(Entry::TrayMenu);
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(journal.stores, 1);
    // Both were only put off: after the answer the sheet serves them on a later tick, and request
    // 2 ends on the mail accounts.
    ASSERT_TRUE(QTest::qWaitFor([] { return g_setupPageToOpen == 0; }, 2500));
    EXPECT_EQ(Sheet().EntryOf(Sheet().Tree()->currentItem()), Entry::MailAccounts)
        << "served once the question had gone";
}

TEST_F(SheetTest, TheEndOfTheSessionAsksNothingAndStoresNothing) {
    Select(Entry::Appearance);
    Page()->box->click();
    // After Abandon the changed page is dropped without asking, so removing the sheet neither asks
    // nor stores.
    Sheet().Abandon();
    sheet.reset();
    EXPECT_EQ(questions, 0);
    EXPECT_EQ(journal.stores, 0);
    EXPECT_EQ(journal.pagesAlive, 0);

    // The session ends while the question is open: the answer stores nothing.
    Select(Entry::Appearance);
    Page()->box->click();
    // Here Abandon comes from inside the question, after the page has already been asked to leave.
    // The answer is yes, but it must no longer lead to a Store.
    SetupPageFrame::LeaveQuestion() = [this](QWidget*) {
        Sheet().Abandon();
        return true;
    };
    Sheet().LeavePage();
    EXPECT_EQ(journal.stores, 0);
}

// The counterpart of Abandon: LeavePage asks about the change, stores it on yes and leaves no page
// open.
TEST_F(SheetTest, TheUsersExitAsksThePagesQuestion) {
    Select(Entry::Appearance);
    Page()->box->click();
    Sheet().LeavePage();
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(journal.stores, 1);
    EXPECT_EQ(Sheet().CurrentFrame(), nullptr);
}

} // namespace

int main(int argc, char** argv) {
    // The tests create widgets, and Qt needs its application object before the first of them.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
