// The balloon page's choice of where balloons go, as a widget.
#include "common/language_table.h"
#include "common/own_lines.h"
#include "common/settings_key.h"
#include "notify/balloon_queue.h"
#include "notify/desktop_notices.h"
#include "notify/ui/balloon_setup_page.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QComboBox>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace mornbell;
using namespace mornbell::notify;

namespace {

// Each test gets a new fixture and so its own settings store. The balloon queue, in contrast,
// belongs to the whole process and has to be emptied by hand.
class BalloonPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string lan = test::SourceDir() + "/data/English.lan";
        LanguageLine(0, 1, lan.c_str());
        // The predicate accepts each request, so this empties the queue. A balloon left over from
        // elsewhere would otherwise be picked up as the page's test.
        ProcessBalloonQueue().Withdraw([](const BalloonRequest&) { return true; });
    }
    void TearDown() override {
        ProcessBalloonQueue().Withdraw([](const BalloonRequest&) { return true; });
    }
    test::TempSettingsStore store;
};

TEST_F(BalloonPageTest, ShowsTheStoredChoiceAndTheDefaultForAnythingElse) {
    struct Case {
        const char* stored; // nullptr: never stored
        int line;
    };
    const Case cases[] = {{nullptr, kLineNoticeDeliveryWithoutTray},
                          {"0", kLineNoticeDeliveryWithoutTray},
                          {"1", kLineNoticeDeliveryBalloon},
                          {"2", kLineNoticeDeliveryDesktop},
                          {"9", kLineNoticeDeliveryWithoutTray}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "absent");
        CSettingsKey root;
        ASSERT_TRUE(root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot));
        if (c.stored != nullptr) {
            root.WriteString(kBalloonDeliveryValue, c.stored);
        } else {
            root.DeleteValue(kBalloonDeliveryValue);
        }
        // The page is built after the value is written, because the test looks at what a new page
        // shows without any further call.
        CSetupBalloon page;
        EXPECT_EQ(page.DeliveryBox()->currentText().toStdString(), Lang(c.line));
        EXPECT_EQ(page.DeliveryBox()->count(), 3);
    }
}

TEST_F(BalloonPageTest, AChangedChoiceIsStoredWithTheAnchorAndTestedAsChosen) {
    {
        CSetupBalloon page;
        QSignalSpy changed(&page, &CSetupBalloon::changed);
        page.DeliveryBox()->setCurrentIndex(1);
        EXPECT_EQ(changed.count(), 1);
        // RootNumber gives 0 for a value that is not there, and this test has stored none.
        EXPECT_EQ(RootNumber(kBalloonDeliveryValue), 0) << "nothing stored before Apply";

        // The choice is still unsaved, so the request has to carry it along; the stored setting
        // would send the test balloon by the old way.
        page.QueueTest();
        std::optional<BalloonRequest> test;
        // Withdraw shows each waiting request to the predicate and removes it when the answer is
        // true, so this both reads the test request and takes it out.
        ProcessBalloonQueue().Withdraw([&](const BalloonRequest& r) {
            test = r;
            return true;
        });
        ASSERT_TRUE(test);
        EXPECT_TRUE(test->origin.deliveryGiven) << "the test shows what the page says";
        EXPECT_EQ(test->origin.delivery, BalloonDelivery::Desktop);

        ASSERT_TRUE(page.Store());
    }
    EXPECT_EQ(ReadBalloonDelivery(), BalloonDelivery::Desktop);
    // Store writes the anchor together with the delivery, and the untouched page has no fixed
    // point chosen.
    EXPECT_FALSE(ReadBalloonAnchorSetting().useFixedPoint);
    // A second page shows that the choice comes back from the settings and not from the first
    // page, which is gone.
    CSetupBalloon again;
    EXPECT_EQ(again.DeliveryBox()->currentText().toStdString(), Lang(kLineNoticeDeliveryDesktop));
}

} // namespace

int main(int argc, char** argv) {
    // Qt needs the application object before the first widget is created, so it comes before the
    // tests run.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
