#pragma once

#include <cstdint>
#include <string>

namespace mornbell::platform {

// What the principal icon shows while nothing asks for attention (Locked
// and LockOpen: the frames of the lock's animation).
enum class TrayPicture {
    Normal,
    Paused,
    NoConnection,
    ShuttingDown,
    Date,
    DateNoConnection,
    Locked,
    LockOpen
};

struct TrayPrincipalState {
    TrayPicture picture = TrayPicture::Normal;
    int day = 0;         // the day of the month on the date pictures
    bool paused = false; // the date pictures are crossed out
    std::string tooltip;
};

// A picture that stands in for the principal state until it is cleared
// (the due-reminder flashing).
enum class TrayAttention { None, Exclamation, Reminder, Normal };

struct TrayRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// What the user did to one icon; called on the UI thread.
class TrayIconEvents {
public:
    virtual ~TrayIconEvents() = default;
    virtual void Clicked() = 0;
    virtual void DoubleClicked() = 0;
    virtual void MenuRequested() = 0;
};

// The desktop's notification area with the program's two icons: the
// principal one (date, state, attention) and the new-mail one (plain or a
// message count). Each icon has one writer in the program: the shell writes
// the principal state, the reminders its attention, the mail part the mail
// icon.
class Tray {
public:
    virtual ~Tray() = default;

    // True when the desktop has a notification area.
    virtual bool Available() const = 0;

    // Adds the principal icon when it is absent and shows the state (unless
    // an attention picture stands in for it).
    virtual void ShowPrincipal(const TrayPrincipalState& state) = 0;
    // Removes and adds the principal icon again (a restarted panel).
    virtual void RecreatePrincipal() = 0;
    virtual void HidePrincipal() = 0;
    virtual void SetAttention(TrayAttention attention, const std::string& tooltip) = 0;
    // The principal icon's place on the screen; false when the desktop does
    // not tell.
    virtual bool PrincipalGeometry(TrayRect& rect) const = 0;

    // The mail icon: shown with the plain picture, then the plain picture or
    // a count in the account's colours (0x00BBGGRR).
    virtual void ShowMail(const std::string& tooltip) = 0;
    virtual void SetMailPlain() = 0;
    virtual void SetMailCount(int count, uint32_t background, uint32_t text) = 0;
    virtual void HideMail() = 0;
    virtual bool MailShown() const = 0;

    virtual void SetPrincipalEvents(TrayIconEvents* events) = 0;
    virtual void SetMailEvents(TrayIconEvents* events) = 0;
};

} // namespace mornbell::platform
