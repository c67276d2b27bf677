/*
 * Computes where a balloon window goes, the shape of its body and tail, and which input events
 * close it. The functions work on plain numbers and touch no window. A caller first gets the
 * window size from the content size, then passes that size and an anchor point to LayoutBalloon.
 * The close functions work on option bits that the caller keeps between events.
 */
#include "notify/balloon_geometry.h"

#include <algorithm>
#include <cstdlib>

namespace mornbell::notify {

// Content of 200 x 60 needs 216 x 96, the extra 20 in height being the tail. LayoutBalloon takes
// the same amounts off again to get the content rectangle.
BalloonPoint BalloonWindowSize(int contentWidth, int contentHeight) {
    return {contentWidth + 2 * kBalloonMargin, contentHeight + 2 * kBalloonMargin + kBalloonTail};
}

// Example: 216 x 96, anchor 1900,1030, work area 0,0 to 1920,1040. The tail is at the bottom
// right, with its base from 147 to 167 and its tip at 167,94. The window would start at x 1733 and
// end at 1949, so it moves left by 29 to 1704; the tip becomes 196, and 1704 + 196 is 1900 again.
BalloonLayout LayoutBalloon(int w, int h, BalloonPoint anchor, const BalloonRect& work) {
    BalloonLayout out;
    out.anchorInRightHalf = anchor.x >= work.left + work.Width() / 2;
    out.tailAtTop = anchor.y < work.top + work.Height() / 2;

    out.body =
        out.tailAtTop ? BalloonRect{0, kBalloonTail, w, h} : BalloonRect{0, 0, w, h - kBalloonTail};
    auto clampX = [w](int x) {
        // The inner max keeps the upper bound from falling below the lower one in a very narrow
        // window, which std::clamp doesn't allow.
        return std::clamp(x, kBalloonMargin, std::max(kBalloonMargin, w - kBalloonMargin));
    };
    int baseStart = out.anchorInRightHalf ? (w - kBalloonTail) / 4 * 3 : (w - kBalloonTail) / 4;
    int tipX = out.anchorInRightHalf ? baseStart + kBalloonTail : baseStart;
    int tipY = out.tailAtTop ? 1 : h - 2;
    // The base lies slightly inside the body, so the two shapes overlap and leave no gap.
    int baseY = out.tailAtTop ? kBalloonTail + 1 : h - kBalloonTail - 2;
    out.tailBaseStart = {clampX(baseStart), baseY};
    out.tailBaseEnd = {clampX(baseStart + kBalloonTail), baseY};
    tipX = clampX(tipX);

    int x = anchor.x - tipX;
    int y = anchor.y - tipY;
    // Kept inside the work area sideways, the tip moves back so that it
    // still touches the anchor.
    if (x < work.left) {
        tipX -= work.left - x;
        x = work.left;
    } else if (x + w > work.right) {
        tipX += x + w - work.right;
        x = work.right - w;
    }
    if (y < work.top) {
        y = work.top;
    } else if (y + h > work.bottom) {
        y = work.bottom - h;
    }
    out.tailTip = {std::clamp(tipX, 0, std::max(0, w - 1)), tipY};
    out.window = {x, y, x + w, y + h};
    out.content = {out.body.left + kBalloonMargin, out.body.top + kBalloonMargin,
                   out.body.right - kBalloonMargin, out.body.bottom - kBalloonMargin};
    return out;
}

BalloonPoint AnchorForIcon(const BalloonRect& icon, const BalloonRect& screen) {
    int midX = icon.left + icon.Width() / 2;
    bool lowerHalf = icon.top + icon.Height() / 2 >= screen.top + screen.Height() / 2;
    // The bottom edge is exclusive, so bottom - 1 is the icon's last row.
    return {midX, lowerHalf ? icon.top : icon.bottom - 1};
}

BalloonPoint FallbackTrayAnchor(const BalloonRect& screen) {
    return {screen.right - 20, screen.bottom - 10};
}

bool EventClosesBalloon(uint32_t options, BalloonEvent event) {
    switch (event) {
    case BalloonEvent::LeftUp:
        return options & kBalloonCloseOnLeftUp;
    case BalloonEvent::MiddleUp:
        return options & kBalloonCloseOnMiddleUp;
    case BalloonEvent::RightUp:
        return options & kBalloonCloseOnRightUp;
    case BalloonEvent::LeftDown:
        return options & kBalloonCloseOnLeftDown;
    case BalloonEvent::MiddleDown:
        return options & kBalloonCloseOnMiddleDown;
    case BalloonEvent::RightDown:
        return options & kBalloonCloseOnRightDown;
    case BalloonEvent::MouseMovedAway:
        return options & kBalloonCloseOnMouseMove;
    case BalloonEvent::Key:
        return options & kBalloonCloseOnKey;
    }
    return false;
}

// Each axis is tested alone, and the limit itself still counts as near: with tolerance 5, a move
// of 5,5 stays and 6,0 is away.
bool MovedBeyondTolerance(BalloonPoint start, BalloonPoint now, int tolerance) {
    return std::abs(now.x - start.x) > tolerance || std::abs(now.y - start.y) > tolerance;
}

// Changes the caller's options, so the same variable must be passed next time. With the delay flag
// gone, a second request returns CloseNow.
BalloonCloseStep RequestBalloonClose(uint32_t& options) {
    if (options & kBalloonDelayClose) {
        options &= ~(kBalloonCloseConditions | kBalloonDelayClose);
        return BalloonCloseStep::ArmTimer;
    }
    return BalloonCloseStep::CloseNow;
}

} // namespace mornbell::notify
