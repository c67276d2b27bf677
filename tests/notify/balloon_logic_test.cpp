/*
 * Checks the balloon code that needs no window: when a queued request may be shown, where the
 * balloon and its tail lie, which events close it, and how a notice travels as one line of text.
 * The queue tests pass the time to Serve as plain seconds, so no test has to sleep. A queue has to
 * be served once before it can give anything out, which is why the queue tests begin with a Serve
 * whose result is empty or ignored. The geometry tests are plain arithmetic on a fixed work area.
 */
#include "notify/balloon_geometry.h"
#include "notify/balloon_queue.h"
#include "platform/instance_notice.h"

#include <gtest/gtest.h>

using namespace mornbell;
using namespace mornbell::notify;

namespace {

// Fills in just the fields the queue tests look at; title, icon and origin keep the defaults of
// BalloonRequest.
BalloonRequest Request(const std::string& text, uint32_t ms, bool waitForMail = false) {
    BalloonRequest r;
    r.text = text;
    r.durationMs = ms;
    r.waitForMailCheck = waitForMail;
    return r;
}

TEST(BalloonQueue, NeverOverlapsAndWaitsForTheDuration) {
    BalloonQueue q;
    // The first serve only starts the clock.
    EXPECT_FALSE(q.Serve(1000, false));
    q.Queue(Request("first", 10000));
    q.Queue(Request("second", 5000));
    // The first serve made 1000 the allowed time, and the time has to be past it, so serving again
    // at 1000 still gives nothing.
    EXPECT_FALSE(q.Serve(1000, false)) << "not past the allowed time yet";
    // Shown at 1002 for 10000 ms, so the next balloon is allowed after 1002 + 10 = 1012.
    auto first = q.Serve(1002, false);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text, "first");
    // Two-second ticks: 1004 ... 1012 are not past 1012.
    for (int64_t t = 1004; t <= 1012; t += 2) {
        EXPECT_FALSE(q.Serve(t, false)) << t;
    }
    auto second = q.Serve(1014, false);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->text, "second");
    // Serve takes what it returns out of the queue, so nothing is left after the second balloon.
    EXPECT_EQ(q.Size(), 0u);
}

// The part below a full second is dropped: 1999 ms counts as 1 second. Shown at 1, "a" blocks
// second 2 and lets "b" through at 3. A duration of 0 still costs one step, because 3 is not past
// 3, so "c" comes at 4.
TEST(BalloonQueue, DurationIsCountedInWholeSeconds) {
    BalloonQueue q;
    // Starts the clock. Without this call the Serve at 1 would do that instead and return nothing.
    q.Serve(0, false);
    q.Queue(Request("a", 1999));
    q.Queue(Request("b", 0));
    q.Queue(Request("c", 0));
    EXPECT_TRUE(q.Serve(1, false));
    EXPECT_FALSE(q.Serve(2, false)) << "1999 ms allow the next after second 2";
    EXPECT_TRUE(q.Serve(3, false));
    EXPECT_TRUE(q.Serve(4, false));
}

TEST(BalloonQueue, MailBalloonsWaitForTheCheckAndTheNewestWins) {
    BalloonQueue q;
    q.Serve(0, false);
    q.Queue(Request("mail 1", 3000, true));
    q.Queue(Request("mail 2", 3000, true));
    // The second mail request took the place of the waiting first one instead of joining the queue
    // behind it.
    EXPECT_EQ(q.Size(), 1u);
    // The second argument of Serve says that a mail check is running. Time 10 is well past the
    // allowed time, so the check alone holds the balloon back.
    EXPECT_FALSE(q.Serve(10, true)) << "held while the check runs";
    auto shown = q.Serve(12, false);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text, "mail 2");
}

TEST(BalloonQueue, AHeldMailBalloonHoldsTheOthersBehindIt) {
    BalloonQueue q;
    q.Serve(0, false);
    q.Queue(Request("mail", 0, true));
    q.Queue(Request("reminder", 0));
    // The reminder does not wait for mail checks itself, but it stands behind the mail balloon,
    // and the queue does not let it overtake.
    EXPECT_FALSE(q.Serve(5, true));
    EXPECT_EQ(q.Serve(7, false)->text, "mail");
    // A check is running again, yet the reminder goes out: the flag matters just for a request at
    // the front that waits for the check.
    EXPECT_EQ(q.Serve(9, true)->text, "reminder");
}

TEST(BalloonQueue, AFullQueueRefusesNewRequestsAndKeepsTheOlderOnes) {
    BalloonQueue q;
    q.Serve(0, false);
    for (size_t i = 0; i < kBalloonQueueLimit; ++i) {
        ASSERT_TRUE(q.Queue(Request("early " + std::to_string(i), 0))) << i;
    }
    EXPECT_EQ(q.Room(), 0u);
    // Queue reports the refusal through its result, so a caller can tell that the request was
    // dropped.
    EXPECT_FALSE(q.Queue(Request("late", 0)));
    EXPECT_EQ(q.Size(), kBalloonQueueLimit);
    EXPECT_EQ(q.Serve(1, false)->text, "early 0") << "the oldest was kept";
    EXPECT_EQ(q.Room(), 1u);
    // A mail balloon that replaces a waiting one needs no room.
    ASSERT_TRUE(q.Queue(Request("mail 1", 0, true)));
    EXPECT_EQ(q.Room(), 0u);
    // The queue is full again at this point. "mail 2" still gets in because it takes over the
    // place of "mail 1", and the size stays at the limit.
    EXPECT_TRUE(q.Queue(Request("mail 2", 0, true)));
    EXPECT_EQ(q.Size(), kBalloonQueueLimit);
}

// An anchor of {0, 0} stands for "at the tray". The fixed point replaces that value alone; a
// request with a point of its own, such as {5, 6}, keeps it. With the default setting {0, 0}
// passes through unchanged.
TEST(BalloonQueue, FixedAnchorReplacesOnlyTheTrayAnchor) {
    BalloonAnchorSetting fixed{true, {300, 200}};
    EXPECT_EQ(ResolveQueuedAnchor({0, 0}, fixed), (BalloonPoint{300, 200}));
    EXPECT_EQ(ResolveQueuedAnchor({5, 6}, fixed), (BalloonPoint{5, 6}));
    EXPECT_EQ(ResolveQueuedAnchor({0, 0}, BalloonAnchorSetting{}), (BalloonPoint{0, 0}));
}

// Its halves meet at x = 512 and y = 372, the point the "middle" case below uses.
const BalloonRect kWork{0, 0, 1024, 744};

// The half of the work area the anchor lies in decides the layout: an anchor in the lower half has
// the tail below the body, one in the upper half has it above. The middle itself belongs to the
// right and bottom halves.
TEST(BalloonGeometry, Quadrants) {
    struct Case {
        const char* name;
        BalloonPoint anchor;
        bool tailAtTop;
        bool right;
    };
    const Case cases[] = {
        {"bottom right", {1000, 700}, false, true},
        {"bottom left", {20, 700}, false, false},
        {"top right", {1000, 30}, true, true},
        {"top left", {20, 30}, true, false},
        {"middle counts as right and bottom", {512, 372}, false, true},
    };
    const int w = 200, h = 90;
    for (const Case& c : cases) {
        BalloonLayout l = LayoutBalloon(w, h, c.anchor, kWork);
        EXPECT_EQ(l.tailAtTop, c.tailAtTop) << c.name;
        EXPECT_EQ(l.anchorInRightHalf, c.right) << c.name;
        // The tip touches the anchor.
        EXPECT_EQ(l.window.left + l.tailTip.x, c.anchor.x) << c.name;
        EXPECT_EQ(l.window.top + l.tailTip.y, c.anchor.y) << c.name;
        EXPECT_EQ(l.window.Width(), w);
        EXPECT_EQ(l.window.Height(), h);
        if (c.tailAtTop) {
            EXPECT_EQ(l.body, (BalloonRect{0, 20, w, h})) << c.name;
            EXPECT_EQ(l.tailTip.y, 1);
            EXPECT_EQ(l.tailBaseStart.y, 21);
        } else {
            // The tail takes 20 of the window's height. With h = 90 the body ends at 70, the
            // tail's base lies at 68, inside the body so that the two shapes join, and the tip is
            // at 88.
            EXPECT_EQ(l.body, (BalloonRect{0, 0, w, h - 20})) << c.name;
            EXPECT_EQ(l.tailTip.y, h - 2);
            EXPECT_EQ(l.tailBaseStart.y, h - 22);
        }
        // The text keeps 8 pixels from each side of the body, not of the window, so it never runs
        // into the tail.
        EXPECT_EQ(l.content, (BalloonRect{l.body.left + 8, l.body.top + 8, l.body.right - 8,
                                          l.body.bottom - 8}));
        EXPECT_GE(l.window.left, kWork.left);
        EXPECT_LE(l.window.right, kWork.right);
    }
}

TEST(BalloonGeometry, TailSitsInTheRightPartOfTheBody) {
    // Right half: base from (w - 20) / 4 * 3; left half: from (w - 20) / 4.
    BalloonLayout r = LayoutBalloon(200, 90, {600, 600}, kWork);
    // (200 - 20) / 4 * 3 = 135, and the base is 20 wide, so it ends at 155. The tip is under the
    // end of the base in the right half and under its start in the left half.
    EXPECT_EQ(r.tailBaseStart.x, 135);
    EXPECT_EQ(r.tailBaseEnd.x, 155);
    EXPECT_EQ(r.tailTip.x, 155);
    BalloonLayout l = LayoutBalloon(200, 90, {300, 600}, kWork);
    EXPECT_EQ(l.tailBaseStart.x, 45);
    EXPECT_EQ(l.tailTip.x, 45);
}

TEST(BalloonGeometry, NarrowBalloonClampsTheTailToTheMargins) {
    BalloonLayout l = LayoutBalloon(30, 60, {600, 600}, kWork);
    // The quarter rule would give (30 - 20) / 4 * 3 = 6 in whole numbers, which is inside the
    // margin of 8. The other end is held at 30 - 8 = 22, and the tip follows it.
    EXPECT_EQ(l.tailBaseStart.x, 8);
    EXPECT_EQ(l.tailBaseEnd.x, 22);
    EXPECT_EQ(l.tailTip.x, 22);
}

TEST(BalloonGeometry, ShiftsInsideTheWorkAreaAndTheTipStillTouches) {
    // Wider than the room right of the anchor: the body moves left.
    BalloonLayout r = LayoutBalloon(400, 90, {1015, 700}, kWork);
    // Unshifted, the tip would be at 285 + 20 = 305 and the window would reach from 710 to 1110.
    // It moves left by 86 to end at 1024, and the tip moves right by 86 within it, to 391.
    EXPECT_EQ(r.window.right, 1024);
    EXPECT_EQ(r.window.left + r.tailTip.x, 1015);
    // Near the left edge in the left half: the body moves right.
    BalloonLayout l = LayoutBalloon(400, 90, {10, 700}, kWork);
    // Here the tip would be at (400 - 20) / 4 = 95, which puts the window's left edge at 10 - 95 =
    // -85. The window moves to 0 and the tip to 10.
    EXPECT_EQ(l.window.left, 0);
    EXPECT_EQ(l.window.left + l.tailTip.x, 10);
    // An anchor on a panel below the work area: the balloon stays above it.
    BalloonLayout below = LayoutBalloon(200, 90, {1012, 746}, kWork);
    // With the tip on the anchor the bottom would be at 746 - 88 + 90 = 748, so the work area's
    // edge wins over touching the anchor.
    EXPECT_EQ(below.window.bottom, 744);
    EXPECT_FALSE(below.tailAtTop);
}

TEST(BalloonGeometry, IconAnchors) {
    BalloonRect screen{0, 0, 1024, 768};
    // The anchor is the middle of the icon, (1001 + 1023) / 2 = 1012, on the edge that faces the
    // screen: the top for an icon in the lower half, the last row of pixels (22 - 1 = 21) for one
    // in the upper half.
    EXPECT_EQ(AnchorForIcon({1001, 745, 1023, 767}, screen), (BalloonPoint{1012, 745}));
    EXPECT_EQ(AnchorForIcon({1001, 0, 1023, 22}, screen), (BalloonPoint{1012, 21}));
    EXPECT_EQ(FallbackTrayAnchor(screen), (BalloonPoint{1004, 758}));
    // The content grows by a margin of 8 on both sides, 100 + 16 = 116, and in height by the 20 of
    // the tail as well, 40 + 16 + 20 = 76.
    EXPECT_EQ(BalloonWindowSize(100, 40), (BalloonPoint{116, 76}));
}

TEST(BalloonClose, EventsAsTheOptionsSay) {
    struct Case {
        uint32_t option;
        BalloonEvent event;
    };
    const Case cases[] = {
        {0x1, BalloonEvent::LeftUp},          {0x2, BalloonEvent::MiddleUp},
        {0x4, BalloonEvent::RightUp},         {0x8, BalloonEvent::LeftDown},
        {0x10, BalloonEvent::MiddleDown},     {0x20, BalloonEvent::RightDown},
        {0x40, BalloonEvent::MouseMovedAway}, {0x80, BalloonEvent::Key},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(EventClosesBalloon(c.option, c.event)) << c.option;
        // All the other option bits are set here, which proves that the event answers to its own
        // bit and to no neighbour's.
        EXPECT_FALSE(EventClosesBalloon(0xFF & ~c.option, c.event)) << c.option;
    }
    // The distance is taken for each axis by itself: 3 across and 3 up is still within a tolerance
    // of 3, while 4 on one axis is beyond it.
    EXPECT_FALSE(MovedBeyondTolerance({10, 10}, {13, 7}, 3));
    EXPECT_TRUE(MovedBeyondTolerance({10, 10}, {14, 10}, 3));
    EXPECT_TRUE(MovedBeyondTolerance({10, 10}, {10, 6}, 3));
}

TEST(BalloonClose, DelayedCloseArmsTheTimerFirst) {
    uint32_t options = kBalloonDelayClose | kBalloonCloseOnLeftDown | kBalloonShowCloseButton;
    EXPECT_EQ(RequestBalloonClose(options), BalloonCloseStep::ArmTimer);
    // The first request changes the caller's options: the delay bit and the close-on-event bit are
    // gone, the close button stays. That keeps further clicks from asking again while the timer
    // runs, and lets the next request close at once.
    EXPECT_EQ(options, static_cast<uint32_t>(kBalloonShowCloseButton));
    EXPECT_FALSE(EventClosesBalloon(options, BalloonEvent::LeftDown));
    EXPECT_EQ(RequestBalloonClose(options), BalloonCloseStep::CloseNow);
}

TEST(InstanceNotice, RoundTripAndRefusals) {
    platform::BalloonNotice n{"New\ttitle?", "Line 1\nLine 2\\end\ttab", 7000};
    std::string error;
    // Tabs are not allowed in the title.
    EXPECT_TRUE(platform::EncodeBalloonNotice(n, error).empty());
    n.title = "New mail";
    std::string line = platform::EncodeBalloonNotice(n, error);
    ASSERT_FALSE(line.empty()) << error;
    // The notice is sent as one line, so a line break in the text has to be escaped; a raw one
    // would end the message early.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    platform::BalloonNotice back;
    ASSERT_TRUE(platform::DecodeBalloonNotice(line, back));
    EXPECT_EQ(back.title, n.title);
    EXPECT_EQ(back.text, n.text);
    EXPECT_EQ(back.durationMs, 7000u);

    // A valid line is the word "balloon", a space, the duration, then title and text, with a tab
    // before each of the two. Each entry but the last breaks one rule of that form; the last is a
    // different command.
    const char* bad[] = {
        "balloon 5000\ttitle",           // no text field
        "balloon \ttitle\ttext",         // no duration
        "balloon 99999\ttitle\ttext",    // duration over the limit
        "balloon 0\ttitle\ttext",        // zero duration
        "balloon 5000\ttitle\t",         // empty text
        "balloon 5000\ttitle\tbad\\q",   // unknown escape
        "balloon 5000\ttitle\tends\\",   // escape cut off
        "balloon 5000\tti\x01tle\ttext", // control character
        "show Mornbell",
    };
    for (const char* b : bad) {
        EXPECT_FALSE(platform::DecodeBalloonNotice(b, back)) << b;
    }
    // One character over the limit is enough for a refusal, and the error text says why.
    n.text = std::string(platform::kNoticeTextLimit + 1, 'a');
    EXPECT_TRUE(platform::EncodeBalloonNotice(n, error).empty());
    EXPECT_NE(error.find("longer"), std::string::npos);
}

} // namespace
