// The heading bar, rendered offscreen: where its colours come from and how
// the gradient runs.
#include "common/settings_key.h"
#include "common/ui/caption_bar.h"
#include "tests/support/temp_folder.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace mornbell;

namespace {

// QWidget::render paints into the image without the bar being shown, so a test can read pixels by
// position; the fixed height of 24 keeps the sampled rows inside.
QImage Render(CaptionBar& bar, int width) {
    bar.resize(width, 24);
    QImage image(bar.size(), QImage::Format_RGB32);
    bar.render(&image);
    return image;
}

// Must run before the CaptionBar is constructed, because the bar does not look at the settings
// again later. Colours are stored as decimal text of the colour word.
void StoreColours(const char* custom, const char* left, const char* right) {
    CSettingsKey root;
    ASSERT_TRUE(root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot));
    root.WriteString("_COLOR_USE_CUSTOM", custom);
    root.WriteString("_COLOR_LEFT", left);
    root.WriteString("_COLOR_RIGHT", right);
    root.WriteString("_COLOR_TEXT", "0");
}

TEST(CaptionBar, StoredLeftColourIsRedAtTheLeftEdge) {
    test::TempSettingsStore store;
    // 0x00BBGGRR: 255 is pure red, 0xFF0000 pure blue.
    StoreColours("1", "255", "16711680");
    CaptionBar bar;
    QImage image = Render(bar, 300);
    EXPECT_EQ(QColor(image.pixel(0, 12)), QColor(255, 0, 0));
    // The last pixel may stop just short of the end colour, hence the tolerance; at pixel 150 of
    // 300 red and blue are both near half of 255.
    QColor right(image.pixel(299, 12));
    EXPECT_LT(right.red(), 8);
    EXPECT_GT(right.blue(), 247);
    QColor middle(image.pixel(150, 12));
    EXPECT_NEAR(middle.red(), 127, 8);
    EXPECT_NEAR(middle.blue(), 127, 8);
}

TEST(CaptionBar, ColoursAreReadOnceWhenTheBarIsMade) {
    test::TempSettingsStore store;
    StoreColours("1", "255", "255");
    CaptionBar early;
    // 65280 is 0x00FF00, pure green: the bar made before this call has to stay red.
    StoreColours("1", "65280", "65280");
    CaptionBar late;
    EXPECT_EQ(QColor(Render(early, 100).pixel(0, 5)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(Render(late, 100).pixel(0, 5)), QColor(0, 255, 0));
}

TEST(CaptionBar, WithoutTheCustomFlagTheDesktopColoursApply) {
    // Empty and non-numeric flags count as off, just like "0".
    for (const char* flag : {"0", "", "x"}) {
        test::TempSettingsStore store;
        StoreColours(flag, "255", "255");
        CaptionBar bar;
        EXPECT_EQ(bar.leftColour, SystemCaptionColours().left) << flag;
        EXPECT_EQ(bar.rightColour, SystemCaptionColours().right) << flag;
    }
}

TEST(CaptionBar, SwapRunsTheGradientTheOtherWay) {
    test::TempSettingsStore store;
    StoreColours("1", "255", "16711680");
    CaptionBar bar;
    bar.SwapColours();
    QImage image = Render(bar, 200);
    EXPECT_EQ(QColor(image.pixel(0, 5)), QColor(0, 0, 255));
    EXPECT_EQ(QColor(image.pixel(199, 5)).red(), 255);
}

TEST(CaptionBar, ColourWordsRoundTrip) {
    // 0x123456 has three different bytes, so a mixed-up channel shows. A round trip alone would
    // pass if both functions swapped red and blue, so the last check fixes the order.
    for (unsigned long word : {0UL, 255UL, 0x00FF00UL, 0xFF0000UL, 0x123456UL}) {
        EXPECT_EQ(WordOfColour(ColourOfWord(word)), word);
    }
    EXPECT_EQ(ColourOfWord(0x0000FF), QColor(255, 0, 0));
}

} // namespace
