#pragma once

#include <cstdint>
#include <string>

namespace mornbell::notify {

// Options of a balloon (bit values).
enum BalloonOption : uint32_t {
    kBalloonCloseOnLeftUp = 0x1,
    kBalloonCloseOnMiddleUp = 0x2,
    kBalloonCloseOnRightUp = 0x4,
    kBalloonCloseOnLeftDown = 0x8,
    kBalloonCloseOnMiddleDown = 0x10,
    kBalloonCloseOnRightDown = 0x20,
    kBalloonCloseOnMouseMove = 0x40,
    kBalloonCloseOnKey = 0x80,
    kBalloonDelayClose = 0x100,
    kBalloonDeleteThis = 0x200,
    kBalloonShowCloseButton = 0x400,
    kBalloonShadedFrame = 0x800,
    kBalloonTopmost = 0x1000,
    kBalloonNoShadow = 0x2000,
    kBalloonNoFadeIn = 0x4000,
    kBalloonNoFadeOut = 0x8000,
};

// The close conditions that the delayed close clears on its first request.
inline constexpr uint32_t kBalloonCloseConditions = 0x7F;

// Standard icons that a balloon may show.
enum BalloonIcon : int {
    kBalloonIconNone = 0,
    kBalloonIconApplication = 32512,
    kBalloonIconError = 32513,
    kBalloonIconQuestion = 32514,
    kBalloonIconWarning = 32515,
    kBalloonIconInformation = 32516,
};

struct BalloonPoint {
    int x = 0;
    int y = 0;
    bool operator==(const BalloonPoint&) const = default;
};

struct BalloonRect {
    int left = 0;
    int top = 0;
    int right = 0; // exclusive
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const BalloonRect&) const = default;
};

// Where a balloon may be shown instead: as a notification of the
// desktop's notification service. Stored as a number.
enum class BalloonDelivery : int {
    DesktopWithoutTray = 0, // the desktop's service only when there is no tray
    Balloon = 1,
    Desktop = 2,
};

// Who asked for a balloon, for what a desktop notification adds to it.
struct BalloonOrigin {
    enum class Kind { Other, Mail, Reminder };
    Kind kind = Kind::Other;
    // A later request with the same key replaces this one's notification
    // instead of adding one; empty: never replaced.
    std::string key;
    // The mail account's colours (0x00BBGGRR) and unread count, for its icon.
    bool accountColours = false;
    uint32_t background = 0;
    uint32_t foreground = 0;
    int unread = 0;
    // Set: this delivery instead of the stored one (a test of the choice).
    bool deliveryGiven = false;
    BalloonDelivery delivery = BalloonDelivery::DesktopWithoutTray;
};

// One queued balloon.
struct BalloonRequest {
    std::string title;
    std::string text;
    bool waitForMailCheck = false;
    BalloonPoint anchor; // (0, 0): the principal tray icon
    uint32_t durationMs = 0;
    int icon = kBalloonIconNone;
    uint32_t options = 0;
    std::string link;
    BalloonOrigin origin;

    bool AnchorsAtTrayIcon() const { return anchor.x == 0 && anchor.y == 0; }
};

} // namespace mornbell::notify
