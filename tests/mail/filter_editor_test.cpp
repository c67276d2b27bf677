// The filter editor and its option windows, offscreen. The filters it saves
// are compared byte for byte with those of the independent Python writer
// (tests/fixtures/make_filter_fixtures.py --editor), in UTC.
#include "common/atomic_file.h"
#include "common/language_table.h"
#include "common/settings_key.h"
#include "mail/filter_editor.h"
#include "mail/mail_settings.h"
#include "mail/spam_filter.h"
#include "mail/ui/filter_editor_dialog.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace mornbell;
using namespace mornbell::mail;

namespace {

// Runs `fn` on the modal window that the next call opens.
template <class W> void OnModal(std::function<void(W*)> fn) {
    // The zero timer fires only once an event loop runs, which here is the nested loop of the
    // modal window. OnModal must therefore come before the call that opens the window, and fn must
    // close it, or that call does not return. fn is captured by copy because OnModal has long
    // returned by then.
    QTimer::singleShot(0, [fn] {
        auto* w = qobject_cast<W*>(QApplication::activeModalWidget());
        // In a lambda this ASSERT leaves only the lambda; the test itself goes on.
        ASSERT_NE(w, nullptr);
        fn(w);
    });
}

// Replaces the editor's message boxes with counters and preset answers, so no test waits for a
// user. The callbacks capture this fixture, which lives for one test, so SetUp has to install them
// anew each time.
class FilterEditor : public ::testing::Test {
protected:
    void SetUp() override {
        // The expected files are generated for each test into a temporary folder. TZ=UTC matches
        // the zone that main sets for this process, without which local times could differ between
        // the two writers. If the script fails, the test body is skipped.
        std::string cmd = "TZ=UTC /usr/bin/python3 " + test::SourceDir() +
                          "/tests/fixtures/make_filter_fixtures.py --editor " + expected.Path();
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        FilterEditorBoxes& b = FilterEditorPrompts();
        b.missingDevice = [this](QWidget*, const QString& d) {
            missing.push_back(d.toStdString());
        };
        b.confirmShortText = [this](QWidget*) {
            ++shortQuestions;
            return shortAnswer;
        };
        b.bodyInfo = [this](QWidget*) { ++bodyInfos; };
        b.splitInfo = [this](QWidget*) { ++splitInfos; };
        b.enableFiltering = [this](QWidget*) {
            ++enableQuestions;
            return enableAnswer;
        };
        b.outOfRange = [this](QWidget*, const QString&) { ++rangeErrors; };
        b.showPage = [this](QWidget*, const std::string& path) { pages.push_back(path); };
        // Filtering starts switched on, so the question whether to enable it stays out of the
        // tests that are not about it.
        CSettingsKey root;
        root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot);
        root.WriteString(kFiltersEnabledValue, "1");
    }
    std::string Expected(const std::string& name) {
        std::string bytes;
        // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value. A
        // missing file fails here and then compares as empty bytes.
        EXPECT_TRUE(ReadWholeFile(expected / (name + ".dat"), bytes)) << name;
        return bytes;
    }
    // Goes through the real file writer and reads the result back, so the comparisons cover the
    // bytes on disk and not just the fields.
    std::string Saved(const CSpamFilter& f) {
        std::string path = data / "out.dat";
        EXPECT_TRUE(SaveFilter(f, path));
        std::string bytes;
        ReadWholeFile(path, bytes);
        return bytes;
    }
    std::string Html() const { return data / "HTML_files"; }

    test::TempSettingsStore store;
    test::TempFolder data;
    test::TempFolder expected;
    // A device really named "Default" sits beside the list's own default entry. Entry 0 is that
    // default with an empty name and the devices follow shifted by one: "Default" is entry 1,
    // "phone" is entry 2.
    std::vector<std::string> devices{"Default", "phone"};
    std::vector<std::string> missing;
    std::vector<std::string> pages;
    int shortQuestions = 0, bodyInfos = 0, splitInfos = 0, enableQuestions = 0, rangeErrors = 0;
    bool shortAnswer = true, enableAnswer = true;
};

TEST_F(FilterEditor, NewFilterFromDefaultsWithoutOptionWindows) {
    // The empty source means that there is no message behind this filter, hence the disabled
    // button for viewing a body.
    CFilterEditorDialog editor(NewFilterDefaults(), {}, devices, Html());
    EXPECT_TRUE(editor.FieldButton(kFieldSender)->isChecked());
    EXPECT_TRUE(editor.ActionButton(kFilterIgnore)->isChecked());
    EXPECT_FALSE(editor.OkButton()->isEnabled()) << "OK starts greyed";
    EXPECT_FALSE(editor.DeviceList()->isEnabled());
    EXPECT_FALSE(editor.ForwardOptionsButton()->isEnabled());
    EXPECT_FALSE(editor.ReplyOptionsButton()->isEnabled());
    EXPECT_FALSE(editor.ViewBodyButton()->isEnabled());
    EXPECT_TRUE(editor.ScheduleButton()->isEnabled());
    editor.TextField()->setText("lottery win");
    EXPECT_TRUE(editor.OkButton()->isEnabled());
    // The dialog was never opened with exec(), but a click still runs the accept path and sets
    // result(), so no event loop is needed.
    editor.OkButton()->click();
    ASSERT_EQ(editor.result(), QDialog::Accepted);
    EXPECT_EQ(Saved(editor.Result()), Expected("new_defaults"));
}

TEST_F(FilterEditor, ANewFilterDoesNotInheritTheLastOnesOriginalFormOrReply) {
    CSpamFilter last = NewFilterDefaults();
    last.m_bOriginalForm = true;
    last.m_strReplyText = "old";
    CSpamFilter fresh = NewFilterDefaults();
    EXPECT_FALSE(fresh.m_bOriginalForm);
    EXPECT_EQ(fresh.m_strReplyText, "");
}

TEST_F(FilterEditor, ForwardWithEveryOptionAndADeviceCalledDefault) {
    CFilterEditorDialog editor(NewFilterDefaults(), {}, devices, Html());
    editor.TextField()->setText("Invoice");
    editor.FieldButton(kFieldSubject)->click();
    editor.CaseBox()->setChecked(true);
    editor.ActionButton(kFilterForward)->click();
    EXPECT_TRUE(editor.DeviceList()->isEnabled());
    EXPECT_TRUE(editor.ForwardOptionsButton()->isEnabled());
    EXPECT_FALSE(editor.ReplyOptionsButton()->isEnabled());
    editor.DeviceList()->setCurrentIndex(1); // the device named "Default"
    OnModal<CFilterForwardOptionsDialog>([](CFilterForwardOptionsDialog* w) {
        EXPECT_FALSE(w->LimitField()->isEnabled());
        EXPECT_FALSE(w->ExcerptField()->isEnabled());
        w->SplitBox()->click();
        EXPECT_TRUE(w->LimitField()->isEnabled());
        w->LimitField()->setValue(3);
        w->OriginalFormBox()->click();
        w->ExcerptBox()->click();
        EXPECT_TRUE(w->ExcerptField()->isEnabled());
        w->BeforeField()->setValue(20);
        w->AfterField()->setValue(30);
        w->ExcerptField()->setText("KEY");
        w->ExcerptCaseBox()->click();
        w->EveryOccurrenceBox()->click();
        w->accept();
    });
    editor.ForwardOptionsButton()->click();
    EXPECT_EQ(splitInfos, 1) << "the note about lengths on the device page";
    editor.OkButton()->click();
    ASSERT_EQ(editor.result(), QDialog::Accepted);
    // The name must be stored as typed. Were entry 1 confused with the default entry, the result
    // would be an empty string.
    EXPECT_EQ(editor.Result().m_strMobileDevice, "Default");
    EXPECT_EQ(Saved(editor.Result()), Expected("forward_options"));
}

TEST_F(FilterEditor, ForwardingNumbersOutOfRangeKeepTheWindowOpen) {
    // Each limit is tried on both sides: the split limit allows 1 to 50, the widths 5 to 9999. So
    // 0, 51, 4 and 10000 are refused, while 1, 50, 5 and 9999 pass.
    struct Case {
        int limit, before, after;
        bool closes;
    } cases[] = {{0, 100, 100, false},   {51, 100, 100, false}, {5, 4, 100, false},
                 {5, 100, 10000, false}, {1, 5, 9999, true},    {50, 9999, 5, true}};
    for (const Case& c : cases) {
        CSpamFilter f = NewFilterDefaults();
        f.m_bSplit = true;
        f.m_bBodyPartOnly = true;
        CFilterForwardOptionsDialog w(f);
        // The fields have to take values outside the allowed range and leave the check to
        // accept(). If a field cut 51 down to 50 by itself, the window would close and the case
        // would fail.
        w.LimitField()->setValue(c.limit);
        w.BeforeField()->setValue(c.before);
        w.AfterField()->setValue(c.after);
        rangeErrors = 0;
        w.accept();
        EXPECT_EQ(w.result() == QDialog::Accepted, c.closes) << c.limit << " " << c.before;
        // Exactly one message per refused attempt, and none when the window closes.
        EXPECT_EQ(rangeErrors, c.closes ? 0 : 1);
    }
    // A width of 0 from an old file shows as 100.
    CSpamFilter zero = NewFilterDefaults();
    zero.m_nCharsBefore = 0;
    CFilterForwardOptionsDialog w(zero);
    EXPECT_EQ(w.BeforeField()->value(), 100);
}

TEST_F(FilterEditor, ReplyTextAndItsQuestions) {
    CFilterEditorDialog editor(NewFilterDefaults(), {}, devices, Html());
    editor.TextField()->setText("X-Priority: 1");
    editor.FieldButton(kFieldHeaders)->click();
    editor.ActionButton(kFilterReply)->click();
    EXPECT_TRUE(editor.ReplyOptionsButton()->isEnabled());
    EXPECT_FALSE(editor.DeviceList()->isEnabled());
    OnModal<CFilterReplyOptionsDialog>([](CFilterReplyOptionsDialog* w) {
        EXPECT_EQ(w->ReplyField()->toPlainText(), "") << "no reply text of an earlier filter";
        w->ReplyField()->setPlainText("Thanks,\nback soon");
        w->ConfirmBox()->click();
        w->accept();
    });
    editor.ReplyOptionsButton()->click();
    // A cancelled option window keeps what was there before.
    OnModal<CFilterReplyOptionsDialog>([](CFilterReplyOptionsDialog* w) {
        w->ReplyField()->setPlainText("discarded");
        w->reject();
    });
    // The timer behind OnModal fires once, so this second opening needed a call of its own.
    editor.ReplyOptionsButton()->click();
    editor.OkButton()->click();
    // The line break inside the text must survive, and "discarded" must not appear, since the
    // second window was rejected.
    EXPECT_EQ(editor.Result().m_strReplyText, "Thanks,\nback soon");
    EXPECT_EQ(Saved(editor.Result()), Expected("reply_options"));
}

TEST_F(FilterEditor, ScheduleQuietHoursAndWeekdays) {
    CFilterEditorDialog editor(NewFilterDefaults(), {}, devices, Html());
    editor.TextField()->setText("newsletter");
    editor.FieldButton(kFieldSubjectOrSender)->click();
    editor.ActionButton(kFilterDelete)->click();
    OnModal<CFilterScheduleDialog>([](CFilterScheduleDialog* w) {
        EXPECT_FALSE(w->FromField()->isEnabled());
        EXPECT_FALSE(w->DayBox(1)->isEnabled());
        // The label depends on the order of the two times. An end earlier than the start lies on
        // the next day: 23:00 to 08:00 and 22:00 to 06:00 show it, 06:00 to 22:00 does not.
        EXPECT_EQ(w->NextDayLabel()->text(), QString::fromStdString(Lang(1199)))
            << "23:00 to 08:00 ends the following day";
        w->QuietHoursButton()->click();
        EXPECT_TRUE(w->FromField()->isEnabled());
        w->FromField()->setTime(QTime(6, 0));
        w->UntilField()->setTime(QTime(22, 0));
        EXPECT_EQ(w->NextDayLabel()->text(), "");
        w->FromField()->setTime(QTime(22, 0));
        w->UntilField()->setTime(QTime(6, 0));
        EXPECT_EQ(w->NextDayLabel()->text(), QString::fromStdString(Lang(1199)));
        // Weekdays have a switch of their own; turning on the quiet hours does not enable the day
        // boxes.
        w->DaysBox()->click();
        EXPECT_TRUE(w->DayBox(1)->isEnabled());
        w->DayBox(1)->click(); // Monday
        w->DayBox(5)->click(); // Friday
        w->accept();
    });
    editor.ScheduleButton()->click();
    editor.OkButton()->click();
    // Each day is one bit, numbered like its box: Monday is 1 << 1 = 2 and Friday is 1 << 5 = 32,
    // together 34.
    EXPECT_EQ(editor.Result().m_nExcludedDays, 34u);
    EXPECT_EQ(Saved(editor.Result()), Expected("schedule"));
}

TEST_F(FilterEditor, FromAMessageTheTextFollowsTheChoiceUntilTyped) {
    FilterSource source{"digest@example.org", "Weekly digest", "From: digest@example.org\r\n",
                        "Read <this> & that"};
    CFilterEditorDialog editor(FilterFromMessage(source), source, devices, Html());
    EXPECT_EQ(editor.TextField()->text(), "digest@example.org");
    EXPECT_TRUE(editor.ViewBodyButton()->isEnabled());
    EXPECT_TRUE(editor.ViewHeaderButton()->isEnabled());
    EXPECT_TRUE(editor.OkButton()->isEnabled());
    editor.FieldButton(kFieldSubject)->click();
    EXPECT_EQ(editor.TextField()->text(), "Weekly digest");
    // Going back to the sender checks that the editor's own change of the text, made for the
    // subject, was not taken for typing.
    editor.FieldButton(kFieldSender)->click();
    EXPECT_EQ(editor.TextField()->text(), "digest@example.org");
    // setText emits textChanged but not textEdited, so the editor has to notice a foreign text
    // without relying on textEdited.
    editor.TextField()->setText("digest");
    editor.FieldButton(kFieldSubject)->click();
    EXPECT_EQ(editor.TextField()->text(), "digest") << "typed text stays";
    editor.FieldButton(kFieldBody)->click();
    EXPECT_EQ(bodyInfos, 1);
    editor.ViewBodyButton()->click();
    ASSERT_EQ(pages.size(), 1u);
    std::string page;
    ASSERT_TRUE(ReadWholeFile(pages[0], page));
    EXPECT_EQ(page, "<HTML><pre>Read &lt;this&gt; &amp; that</HTML>");
    // rfind with start position 0 can match only at the beginning, so this tests for a prefix.
    EXPECT_EQ(pages[0].rfind(Html() + "/", 0), 0u) << "inside the HTML folder";

    // The text stopped following the choice after "digest" was entered, so the full subject has to
    // be entered by hand to match the expected file.
    editor.TextField()->setText("Weekly digest");
    editor.FieldButton(kFieldSubject)->click();
    editor.OkButton()->click();
    EXPECT_EQ(Saved(editor.Result()), Expected("from_message"));
}

TEST_F(FilterEditor, AnExistingForwardFilterOpensWithItsControlsEnabled) {
    CSpamFilter f = NewFilterDefaults();
    f.m_strText = "alarm";
    f.m_nAction = kFilterForward;
    f.m_strMobileDevice = "phone";
    CFilterEditorDialog editor(f, {}, devices, Html());
    EXPECT_TRUE(editor.ActionButton(kFilterForward)->isChecked());
    EXPECT_TRUE(editor.DeviceList()->isEnabled());
    EXPECT_TRUE(editor.ForwardOptionsButton()->isEnabled());
    // "phone" has index 1 among the devices and 2 in the list, because entry 0 is the default.
    EXPECT_EQ(editor.DeviceList()->currentIndex(), 2);
    EXPECT_TRUE(missing.empty());
}

TEST_F(FilterEditor, AMissingDeviceWarnsAndSavesTheDefault) {
    CSpamFilter f = NewFilterDefaults();
    f.m_strText = "alarm!";
    f.m_nAction = kFilterForward;
    f.m_strMobileDevice = "gone";
    CFilterEditorDialog editor(f, {}, devices, Html());
    // The warning comes while the editor is being constructed, before anything is clicked.
    EXPECT_EQ(missing, (std::vector<std::string>{"gone"}));
    // The choice falls back to entry 0, whose name is empty. Pressing OK therefore replaces "gone"
    // for good, which the last check confirms.
    EXPECT_EQ(editor.DeviceList()->currentIndex(), 0);
    editor.OkButton()->click();
    EXPECT_EQ(editor.Result().m_strMobileDevice, "");
}

TEST_F(FilterEditor, ShortTextsAndSwitchedOffFilteringAsk) {
    // The two questions work differently. No to a short text stops the save, whereas No to
    // switching filtering on still saves the filter and leaves the setting at "0". An empty text
    // is refused without any question.
    struct Case {
        const char* text;
        bool shortAnswer;
        bool enabled;
        bool enableAnswer;
        bool accepted;
        int shortQuestions;
        int enableQuestions;
        const char* storedAfter;
    } cases[] = {
        {"spam", false, true, true, false, 1, 0, "1"},
        {"spam", true, true, true, true, 1, 0, "1"},
        {"lottery", true, false, true, true, 0, 1, "1"},
        {"lottery", true, false, false, true, 0, 1, "0"},
        {"", true, true, true, false, 0, 0, "1"},
    };
    for (const Case& c : cases) {
        CSettingsKey root;
        root.Open(Hive::CurrentUser, kSettingsRoot);
        root.WriteString(kFiltersEnabledValue, c.enabled ? "1" : "0");
        shortQuestions = enableQuestions = 0;
        shortAnswer = c.shortAnswer;
        enableAnswer = c.enableAnswer;
        CFilterEditorDialog editor(NewFilterDefaults(), {}, devices, Html());
        editor.TextField()->setText(c.text);
        // accept() is called directly because OK is disabled while the text is empty, and a click
        // on a disabled button does nothing. This way the last row reaches the check inside
        // accept() itself.
        editor.accept();
        EXPECT_EQ(editor.result() == QDialog::Accepted, c.accepted) << c.text;
        EXPECT_EQ(shortQuestions, c.shortQuestions) << c.text;
        EXPECT_EQ(enableQuestions, c.enableQuestions) << c.text;
        // For the row that starts with "0" and ends with "1", the editor must have written the
        // setting itself after the Yes.
        EXPECT_EQ(root.Text(kFiltersEnabledValue), c.storedAfter) << c.text;
    }
}

TEST_F(FilterEditor, OpenedForAFileItSavesInPlaceAndANewOneUnderANewName) {
    std::string folder = data.Path() + "/";
    CSpamFilter existing = NewFilterDefaults();
    existing.m_strText = "casino";
    std::string path = AddFilter(folder, existing);
    ASSERT_FALSE(path.empty());
    OnModal<CFilterEditorDialog>([](CFilterEditorDialog* w) {
        EXPECT_EQ(w->TextField()->text(), "casino");
        w->TextField()->setText("casino royale");
        w->OkButton()->click();
    });
    // This call blocks in the modal window until the function queued above presses OK.
    ASSERT_TRUE(EditFilterFile(nullptr, folder, path, devices));
    CSpamFilter back;
    // Loading from the same path shows that the edit was saved in place.
    ASSERT_TRUE(LoadFilter(path, back));
    EXPECT_EQ(back.m_strText, "casino royale");

    OnModal<CFilterEditorDialog>([](CFilterEditorDialog* w) { w->reject(); });
    // A cancelled window returns false and must not leave a file; the count of 2 below would
    // otherwise be 3.
    EXPECT_FALSE(NewFilterFromMessage(nullptr, folder, {"a@b.c", "s", "", ""}, devices));
    OnModal<CFilterEditorDialog>([](CFilterEditorDialog* w) { w->OkButton()->click(); });
    ASSERT_TRUE(NewFilterFromMessage(nullptr, folder, {"sender@b.c", "s", "", ""}, devices));
    std::vector<LoadedFilter> all = LoadFilters(folder);
    // One filter edited in place and one new one. The next check relies on the newer filter being
    // loaded after the older one.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].filter.m_strText, "sender@b.c");
}

TEST(FilterEditorLogic, MessageTextPageEscapesMarkup) {
    EXPECT_EQ(MessageTextPage(""), "<HTML><pre></HTML>");
    // The ampersand has to be handled before or together with the brackets, otherwise the "&lt;"
    // made from "<" would turn into "&amp;lt;". Quotes stay as they are.
    EXPECT_EQ(MessageTextPage("a<b>&\"c\""), "<HTML><pre>a&lt;b&gt;&amp;\"c\"</HTML>");
}

TEST(FilterEditorLogic, DeviceEntriesByIndex) {
    std::vector<std::string> devices{"Default", "phone"};
    EXPECT_EQ(DeviceEntryFor("", devices), 0);
    EXPECT_EQ(DeviceEntryFor("Default", devices), 1);
    EXPECT_EQ(DeviceEntryFor("phone", devices), 2);
    // Names are matched with regard to case, and -1 marks an unknown device, which keeps it apart
    // from entry 0 for an empty name.
    EXPECT_EQ(DeviceEntryFor("Phone", devices), -1);
    EXPECT_EQ(DeviceNameOf(0, devices), "");
    EXPECT_EQ(DeviceNameOf(1, devices), "Default");
    // Two devices give entries 0 to 2, so 3 is past the end and yields the empty name instead of
    // reading outside the list.
    EXPECT_EQ(DeviceNameOf(3, devices), "");
}

} // namespace

// The tests need their own main because a QApplication must exist before any widget is created and
// has to outlive them all. The zone is set first, and tzset makes the C library take it over, so
// that times are saved in UTC like those of the Python writer. The English table is loaded before
// the tests that compare labels with Lang.
int main(int argc, char** argv) {
    setenv("TZ", "UTC", 1);
    tzset();
    QApplication app(argc, argv);
    std::string lan = test::SourceDir() + "/data/English.lan";
    LanguageLine(0, 1, lan.c_str());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
