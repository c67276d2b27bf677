#pragma once

#include "notify/balloon_request.h"

#include <cstdint>

namespace mornbell::notify {

// Pixel sizes of the balloon's frame.
inline constexpr int kBalloonMargin = 8;  // around the content and the tail
inline constexpr int kBalloonTail = 20;   // tail height and base width
inline constexpr int kBalloonCorner = 24; // rounded body corner ellipse

// The window size for content of the given size.
BalloonPoint BalloonWindowSize(int contentWidth, int contentHeight);

// Where a balloon of size w x h goes for an anchor inside a work area, and
// its shape in window coordinates.
struct BalloonLayout {
    BalloonRect window; // screen coordinates
    bool tailAtTop = false;
    bool anchorInRightHalf = false;
    BalloonPoint tailBaseStart; // window coordinates
    BalloonPoint tailBaseEnd;
    BalloonPoint tailTip;
    BalloonRect body;    // the rounded rectangle
    BalloonRect content; // the body less the margin
};

BalloonLayout LayoutBalloon(int w, int h, BalloonPoint anchor, const BalloonRect& workArea);

// The point a balloon anchored at a tray icon points at: the middle of the
// icon's edge that faces the middle of the screen.
BalloonPoint AnchorForIcon(const BalloonRect& icon, const BalloonRect& screen);

// The fallback when the icon's place is unknown: the middle of a 40 x 20
// rectangle in the bottom right corner of the screen.
BalloonPoint FallbackTrayAnchor(const BalloonRect& screen);

// What a mouse or key event seen while the balloon is up means.
enum class BalloonEvent {
    LeftDown,
    LeftUp,
    MiddleDown,
    MiddleUp,
    RightDown,
    RightUp,
    MouseMovedAway,
    Key
};
bool EventClosesBalloon(uint32_t options, BalloonEvent event);

// The mouse counts as moved away once it is more than `tolerance` pixels
// from where it was, in x or y.
bool MovedBeyondTolerance(BalloonPoint start, BalloonPoint now, int tolerance);

// A close request: with the delayed close, the first request only clears the
// close conditions and the delay flag, and (re)starts the duration timer.
enum class BalloonCloseStep { ArmTimer, CloseNow };
BalloonCloseStep RequestBalloonClose(uint32_t& options);

} // namespace mornbell::notify
