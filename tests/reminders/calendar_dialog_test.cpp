/*
 * Drives the calendar dialog against real reminder files in a temporary folder, with the clock
 * fixed at noon on 15 August 2026. The fixture saves three records before each test; the dialog
 * turns them into HTML pages, and the tests follow links or press buttons and then look at the
 * page shown, the stored settings or the files. Message boxes, file choosers and the print preview
 * are replaced by callbacks on the dialog, which must be set before the action that uses them.
 * Boxes that come up during construction are answered by a timer queued beforehand.
 */
#include "common/atomic_file.h"
#include "common/language_table.h"
#include "common/own_lines.h"
#include "common/settings_key.h"
#include "reminders/calendar_html.h"
#include "reminders/reminder_files.h"
#include "reminders/reminder_settings.h"
#include "reminders/ui/calendar_dialog.h"
#include "tests/reminders/reminder_test_support.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QScreen>
#include <QTcpServer>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>

using namespace mornbell;
using namespace mornbell::reminders;

namespace {

long Stored(const char* name) {
    return RootNumber(name);
}

// Numbers are kept as text in the store, so the value is written as a string.
void Store(const char* name, int value) {
    CSettingsKey root;
    ASSERT_TRUE(root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot));
    root.WriteString(name, std::to_string(value));
}

// The href of the first link whose text contains `text`, as Qt parsed it.
QString HrefOf(QTextBrowser* browser, const QString& text) {
    // Walks the document block by block and fragment by fragment. A fragment is a run of one
    // character format, so `text` has to lie within a single run to be found. Without a match the
    // result is an empty string.
    for (QTextBlock b = browser->document()->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            QTextFragment f = it.fragment();
            if (f.charFormat().isAnchor() && f.text().contains(text)) {
                return f.charFormat().anchorHref();
            }
        }
    }
    return {};
}

class CalendarDialogTest : public ::testing::Test {
protected:
    // The time zone and the language table belong to the process, so they are set once for the
    // whole suite. A fixed zone keeps the local dates in page names and texts the same on every
    // machine.
    static void SetUpTestSuite() {
        test::UseWarsawTime();
        LanguageLine(0, 1, (test::SourceDir() + "/data/English.lan").c_str());
    }

    // One record lies on the fixed "today", one is archived on the first day of the same month,
    // and one falls in the next year. The title "<a&b>" has characters special to HTML, so it
    // shows whether titles are escaped.
    void SetUp() override {
        std::filesystem::create_directories(root_ / "Reminders/Old_Reminders");
        Save("Reminders/2026_08_15_001.reminder", test::Event(2026, 8, 15), "<a&b>");
        Save("Reminders/Old_Reminders/2026_08_01_001.reminder", test::Event(2026, 8, 1, 9),
             "Archived one");
        CReminder call = test::Event(2027, 3, 1, 10);
        // Type 5 is the one listed as "Call" in the view list, and the only record of that type
        // here is the one in 2027.
        call.m_nType = 5;
        Save("Reminders/2027_03_01_001.reminder", call, "Next year call");
    }

    void Save(const std::string& name, CReminder r, const std::string& title) {
        r.m_strTitle = title;
        ASSERT_TRUE(SaveReminder(root_ / name, r));
    }

    // An empty `html` means the usual page folder below the temporary root. The fixed clock
    // decides which year page opens first and which day is marked as today.
    CCalendarDialog::Options Options(const std::string& html = "") {
        CCalendarDialog::Options o;
        o.sources = {root_ / "Reminders/", root_ / "Reminders/Old_Reminders/", ""};
        o.htmlFolder = html.empty() ? root_ / "HTML_files" : html;
        o.clock = FixedClock(test::Local(2026, 8, 15, 12));
        return o;
    }

    std::unique_ptr<CCalendarDialog> Open(const std::string& html = "") {
        return std::make_unique<CCalendarDialog>(Options(html), nullptr);
    }

    // Clicks the link whose text contains `text` on the page shown.
    void Click(CCalendarDialog& d, const QString& text) {
        // The link is looked up in the page as Qt parsed it and resolved against the current page,
        // since the pages use relative links. Emitting the signal replaces a real click, which
        // would need the link's position on screen.
        QString href = HrefOf(d.Browser(), text);
        ASSERT_FALSE(href.isEmpty()) << text.toStdString();
        emit d.Browser()->anchorClicked(d.Browser()->source().resolved(QUrl(href)));
    }

    // Clicks the link to `href` itself.
    void ClickHref(CCalendarDialog& d, const QString& href) {
        emit d.Browser()->anchorClicked(d.Browser()->source().resolved(QUrl(href)));
    }

    // The file name of the current page is what the tests use to tell where the dialog is.
    static std::string Page(CCalendarDialog& d) {
        return d.Browser()->source().fileName().toStdString();
    }

    test::TempSettingsStore store_;
    test::TempFolder root_;
};

// The start page is index.html, while stepping through the years uses numbered pages: next leads
// to index1.html and previous from there to index0.html. Only the current-year button returns to
// index.html. A button is disabled where it has nowhere to go.
TEST_F(CalendarDialogTest, YearsWeeksEventsAndBack) {
    auto d = Open();
    EXPECT_EQ(d->windowTitle(), "Calendar");
    EXPECT_EQ(Page(*d), "index.html");
    EXPECT_TRUE(d->Browser()->toPlainText().contains("2026"));
    EXPECT_FALSE(d->CurrentYearButton()->isEnabled());
    EXPECT_TRUE(d->PreviousYearButton()->isEnabled());
    EXPECT_TRUE(d->NextYearButton()->isEnabled());
    EXPECT_FALSE(d->BackButton()->isEnabled());

    QTest::mouseClick(d->NextYearButton(), Qt::LeftButton);
    EXPECT_EQ(Page(*d), "index1.html");
    EXPECT_TRUE(d->Browser()->toPlainText().contains("2027"));
    EXPECT_FALSE(d->NextYearButton()->isEnabled());
    EXPECT_TRUE(d->CurrentYearButton()->isEnabled());
    QTest::mouseClick(d->PreviousYearButton(), Qt::LeftButton);
    EXPECT_EQ(Page(*d), "index0.html");
    EXPECT_FALSE(d->PreviousYearButton()->isEnabled());
    QTest::mouseClick(d->CurrentYearButton(), Qt::LeftButton);
    EXPECT_EQ(Page(*d), "index.html");

    // The third week row of August: 9 to 15.
    ASSERT_TRUE(d->Browser()->toHtml().contains("week3_8_2026.html"));
    // The name gives the week row, the month and the year. 15 August 2026 is a Saturday, so with
    // weeks from Sunday the row of 9 to 15 is the third.
    ClickHref(*d, "week3_8_2026.html");
    EXPECT_EQ(Page(*d), "week3_8_2026.html");
    EXPECT_TRUE(d->Browser()->toPlainText().contains("August 9 - 15, 2026"));
    EXPECT_TRUE(d->Browser()->toPlainText().contains("<a&b>")) << "shown as typed";
    EXPECT_TRUE(d->Browser()->toHtml().contains("#ffffcc")) << "today's block in its colour";
    EXPECT_FALSE(d->Browser()->toPlainText().contains("&nbsp")) << "blanks shown as blanks";

    Click(*d, "<a&b>");
    EXPECT_EQ(Page(*d), "2026_08_15_001.reminder");
    EXPECT_TRUE(d->Browser()->toPlainText().contains("August 15, 2026"));
    EXPECT_TRUE(d->Browser()->toPlainText().contains("all day event"));
    EXPECT_TRUE(d->BackButton()->isEnabled());
    // Back follows the pages visited: from the record to its week, and with the second press from
    // the week to the year page.
    QTest::mouseClick(d->BackButton(), Qt::LeftButton);
    EXPECT_EQ(Page(*d), "week3_8_2026.html");

    // An archived event of the first week.
    QTest::mouseClick(d->BackButton(), Qt::LeftButton);
    EXPECT_EQ(Page(*d), "index.html");
    // 1 August 2026 is a Saturday too, so the first row holds that single day of August, with the
    // archived event on it.
    ClickHref(*d, "week1_8_2026.html");
    EXPECT_EQ(Page(*d), "week1_8_2026.html");
    Click(*d, "Archived one");
    EXPECT_EQ(Page(*d), "2026_08_01_001.reminder");
    EXPECT_TRUE(d->Browser()->toPlainText().contains("9:00"));
}

// The week page is already on show when the file is removed, so its link leads to nothing. The
// dialog must stay on that page and name the missing file in a single message.
TEST_F(CalendarDialogTest, ARecordGoneSinceThePageWasWrittenIsReported) {
    auto d = Open();
    std::vector<std::string> shown;
    d->tellProblem = [&](const QString& text, const QString&) {
        shown.push_back(text.toStdString());
    };
    ClickHref(*d, "week3_8_2026.html");
    std::filesystem::remove(root_ / "Reminders/2026_08_15_001.reminder");
    Click(*d, "<a&b>");
    EXPECT_EQ(Page(*d), "week3_8_2026.html") << "the navigation is cancelled";
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("2026_08_15_001.reminder"), std::string::npos);
}

// Two rows come before the types, so type 5 stands in row 7. The stored number is the row, 7, and
// not the type. With this view the August event is no longer among the days, while the call in
// 2027 still is.
TEST_F(CalendarDialogTest, ViewOfOneTypeIsStoredAndFiltersTheDays) {
    auto d = Open();
    EXPECT_EQ(d->ViewList()->count(), 30);
    EXPECT_EQ(d->ViewList()->itemText(0), "Standard view");
    EXPECT_EQ(d->ViewList()->itemText(2 + 5), "Call");
    d->ViewList()->setCurrentIndex(2 + 5);
    EXPECT_EQ(Stored(kCalendarViewTypeValue), 7);
    EXPECT_EQ(d->Days().Find(2026, 8, 15), nullptr);
    ASSERT_NE(d->Days().Find(2027, 3, 1), nullptr);
    auto again = Open();
    EXPECT_EQ(again->ViewList()->currentIndex(), 7);
}

// The five rows run from 0 to 4 with 2 as the normal size. Going from 4 to 0 and back to 2 must
// end at exactly the first size, so a choice sets the size and does not add to the last one.
TEST_F(CalendarDialogTest, FontSizesAreZoomSteps) {
    auto d = Open();
    ASSERT_EQ(d->FontList()->count(), 5);
    EXPECT_EQ(d->FontList()->itemText(0), "Font size: 0");
    EXPECT_EQ(d->FontList()->currentIndex(), 2);
    const int normal = d->Browser()->font().pointSize();
    d->FontList()->setCurrentIndex(4);
    EXPECT_GT(d->Browser()->font().pointSize(), normal);
    d->FontList()->setCurrentIndex(0);
    EXPECT_LT(d->Browser()->font().pointSize(), normal);
    d->FontList()->setCurrentIndex(2);
    EXPECT_EQ(d->Browser()->font().pointSize(), normal);
}

TEST_F(CalendarDialogTest, PrintOpensThePreviewOfThePage) {
    auto d = Open();
    bool previewed = false;
    // Takes the place of the modal preview, which would otherwise wait for a user.
    d->runPreview = [&](QPrintPreviewDialog&) { previewed = true; };
    QTest::mouseClick(d->PrintButton(), Qt::LeftButton);
    EXPECT_TRUE(previewed);
}

// Closes the window by the Escape key, by close() and by its button. Each dialog lives in its own
// block, so the stored values are read only after it is gone, and the next one starts from them.
TEST_F(CalendarDialogTest, RectangleIsStoredHoweverTheWindowCloses) {
    {
        auto d = Open();
        d->show();
        d->setGeometry(100, 120, 640, 480);
        QTest::keyClick(d.get(), Qt::Key_Escape);
        EXPECT_FALSE(d->isVisible());
    }
    EXPECT_EQ(Stored(kCalendarLeftValue), 100);
    EXPECT_EQ(Stored(kCalendarTopValue), 120);
    EXPECT_EQ(Stored(kCalendarWidthValue), 640);
    EXPECT_EQ(Stored(kCalendarHeightValue), 480);
    {
        auto d = Open();
        EXPECT_EQ(d->geometry(), QRect(100, 120, 640, 480));
        d->show();
        // Only the position is changed, so the new left and top values show that this way of
        // closing stores the rectangle as well.
        d->setGeometry(150, 130, 640, 480);
        d->close(); // the close box
    }
    EXPECT_EQ(Stored(kCalendarLeftValue), 150);
    {
        auto d = Open();
        d->show();
        QTest::mouseClick(d->CloseButton(), Qt::LeftButton);
    }
    EXPECT_EQ(Stored(kCalendarTopValue), 130);

    // A monitor that is gone: the window comes up on the primary screen.
    Store(kCalendarLeftValue, 30000);
    Store(kCalendarTopValue, 30000);
    auto d = Open();
    QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(area.contains(d->geometry().topLeft())) << d->geometry().x();
    EXPECT_EQ(d->geometry().size(), QSize(640, 480));
}

// A local server serves as the canary: any attempt to fetch the style sheet, the picture or the
// linked page would reach it as a connection. Port 0 lets the system choose a free port, which is
// then written into the page's addresses.
TEST_F(CalendarDialogTest, NothingIsLoadedFromTheNetworkOrOutsideTheFolder) {
    QTcpServer canary;
    ASSERT_TRUE(canary.listen(QHostAddress::LocalHost, 0));
    const QString base = QString("http://127.0.0.1:%1/").arg(canary.serverPort());
    auto d = Open();
    ASSERT_TRUE(WriteFileAtomically(root_ / "HTML_files/canary.html",
                                    ("<html><head><link rel=stylesheet href=\"" + base +
                                     "style.css\"></head><body>" + "<img src=\"" + base +
                                     "picture.png\"><a href=\"" + base + "page\">away</a>" +
                                     "<a href=\"../secret.html\">secret</a></body></html>")
                                        .toStdString()));
    ASSERT_TRUE(WriteFileAtomically(root_ / "secret.html", "<p>outside</p>"));
    // The page itself lies inside the folder and must open, otherwise the checks below would pass
    // without testing anything.
    d->FollowLink(QUrl::fromLocalFile(QString::fromStdString(root_ / "HTML_files/canary.html")));
    ASSERT_EQ(Page(*d), "canary.html");
    d->show();
    Click(*d, "away");
    Click(*d, "secret");
    EXPECT_EQ(Page(*d), "canary.html");
    // An invalid QVariant means nothing was loaded. This asks the browser directly, apart from the
    // clicks above, for a network address and for a file that does exist one folder up.
    EXPECT_FALSE(d->Browser()->loadResource(QTextDocument::HtmlResource, QUrl(base)).isValid());
    EXPECT_FALSE(
        d->Browser()
            ->loadResource(QTextDocument::HtmlResource,
                           QUrl::fromLocalFile(QString::fromStdString(root_ / "secret.html")))
            .isValid());
    // The server notices connections only while events are handled, so the wait gives a late
    // request 300 ms to show itself.
    QTest::qWait(300);
    EXPECT_FALSE(canary.hasPendingConnections()) << "the canary heard something";
}

// Exports the fixture's three records, the archived one included, and imports the file into a
// second dialog with its own empty folders. Repeating the import shows that known events are
// recognised and skipped.
TEST_F(CalendarDialogTest, ExportAndImportShowTheirReport) {
    auto d = Open();
    std::vector<std::string> told;
    d->tellResult = [&](const QString& text, const QString&) {
        told.push_back(text.toStdString());
    };
    d->tellProblem = d->tellResult;
    const std::string file = root_ / "events.ics";
    // The flag is ignored, so export and import are given the same file.
    d->chooseFile = [&](bool) { return QString::fromStdString(file); };
    d->askYesNo = [](const QString&) { return true; };
    QTest::mouseClick(d->ExportButton(), Qt::LeftButton);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "3 events were exported to " + file + ".");

    // Into an empty folder of another copy: everything comes in, once.
    std::filesystem::create_directories(root_ / "other/Old_Reminders");
    CCalendarDialog::Options o = Options();
    o.sources = {root_ / "other/", root_ / "other/Old_Reminders/", ""};
    CCalendarDialog other(o);
    int imported = 0;
    other.eventsImported = [&] { ++imported; };
    other.tellResult = d->tellResult;
    other.tellProblem = d->tellResult;
    other.chooseFile = d->chooseFile;
    QTest::mouseClick(other.ImportButton(), Qt::LeftButton);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1], "Imported: 3 events.\r\nAlready present and skipped: 0.");
    EXPECT_EQ(imported, 1);
    ASSERT_NE(other.Days().Find(2026, 8, 15), nullptr) << "the days are built again";
    QTest::mouseClick(other.ImportButton(), Qt::LeftButton);
    EXPECT_EQ(told[2], "Imported: 0 events.\r\nAlready present and skipped: 3.");
    // The callback ran for the first import only, so one that adds nothing does not announce new
    // events.
    EXPECT_EQ(imported, 1);

    // A calendar that begins but never ends must be reported as not imported.
    ASSERT_TRUE(WriteFileAtomically(file, "BEGIN:VCALENDAR\r\n"));
    QTest::mouseClick(other.ImportButton(), Qt::LeftButton);
    EXPECT_NE(told[3].find("was not imported"), std::string::npos) << told[3];
}

// The parents of the page folder do not exist either. The dialog still has to come up, but with an
// empty page and no year to step to.
TEST_F(CalendarDialogTest, FolderThatCannotBeCreated) {
    CCalendarDialog::Options o = Options(root_ / "no/such/HTML_files");
    // The box comes while the window is built.
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                EXPECT_EQ(box->text(), "Can't create html files directory");
                EXPECT_EQ(box->windowTitle(), "ERROR");
                box->accept();
            }
        }
    });
    CCalendarDialog d(o);
    EXPECT_TRUE(d.Browser()->toPlainText().isEmpty());
    EXPECT_FALSE(d.NextYearButton()->isEnabled());
}

TEST_F(CalendarDialogTest, AYearPageThatCannotBeWrittenIsReportedNotShownStale) {
    // A folder with the page's name stands in the way, so no file can be written there, although
    // the page folder itself is usable.
    std::filesystem::create_directories(root_ / "HTML_files/index.html");
    bool told = false;
    // Whether the box came is kept in `told`, because the checks inside the loop would pass
    // silently if no box were found.
    QTimer::singleShot(0, [&told] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                told = box->text().contains("index.html");
                box->accept();
            }
        }
    });
    // Construction returns only after the timer has closed the box, so `told` is final by the next
    // line.
    CCalendarDialog d(Options());
    EXPECT_TRUE(told);
    EXPECT_TRUE(d.Browser()->toPlainText().isEmpty());
}

} // namespace

// The dialogs and the screen query need a QApplication, so it is built before the tests run and
// lives until they have ended.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
