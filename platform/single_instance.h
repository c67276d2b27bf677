#pragma once

#include "platform/instance_notice.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mornbell::platform {

// One running copy of the tray program per user.
class SingleInstance {
public:
    enum class Outcome {
        Primary,     // this copy runs; it listens for show requests
        OtherShown,  // another copy with the same title was asked to show itself
        OtherSilent, // another copy holds the lock but did not answer to this title
    };

    virtual ~SingleInstance() = default;
    // Takes the lock, or asks the copy that holds it to show its window when
    // that copy's main window title equals `title`.
    virtual Outcome Acquire(const std::string& title) = 0;
    // While Primary: a descriptor that becomes readable when a request waits.
    // The requests are read and answered off the UI thread; this only tells
    // that complete ones wait.
    virtual int RequestFd() const = 0;
    // The requests that wait; never blocks.
    struct Requests {
        int shows = 0;        // asked to show the window
        int refreshes = 0;    // the reminder files changed on disk
        int locks = 0;        // the security lock is to close now
        int quits = 0;        // the copy is to end now
        unsigned changed = 0; // ChangedArea bits: read those parts again
        int setupRequest = 0; // the last settings page asked for, 0 = none
        std::vector<BalloonNotice> balloons;
        std::vector<ComposeNotice> composes;       // quick send windows to open
        std::vector<std::string> assistantScripts; // "test" or "mail", to play now
    };
    virtual Requests TakeRequests() = 0;
    // How many more balloons the program can queue now. Asked on the
    // reader's thread, so `room` must be safe there; a balloon beyond it is
    // refused to its sender. Without it only the reader's own bound holds.
    virtual void SetBalloonRoom(std::function<size_t()> room) = 0;
    virtual void Release() = 0;
};

std::unique_ptr<SingleInstance> MakeSingleInstance();

// Asks the running copy of this user to queue a balloon. False with a reason
// when no copy runs or it refused.
bool SendBalloonNotice(const BalloonNotice& notice, std::string& error);

// Tells the running copy of this user that the reminder files were changed
// from outside, so that it reads them again now. False with a reason when no
// copy runs or it refused.
bool SendRefreshRequest(std::string& error);

// Asks the running copy of this user to close its security lock now (the
// tray menu's "Lock access to program!"). False with a reason when no copy
// runs or it refused.
bool SendLockRequest(std::string& error);

// Asks the running copy of this user to end, the way a log-out ends it.
// False with a reason when no copy runs or it refused.
bool SendQuitRequest(std::string& error);

// Whether a copy of the tray program of this user holds the single-instance
// lock now.
bool InstanceLockHeld();

// Tells the running copy of this user that another program changed `area`
// (one ChangedArea bit of instance_request.h), so that it reads it again.
// False with a reason when no copy runs or it refused.
bool SendChangedNotice(unsigned area, std::string& error);

// Asks the running copy of this user to open the settings page of
// `request` (1 to 5, the configuration tab's requests). False with a reason
// when no copy runs or it refused.
bool SendSetupRequest(int request, std::string& error);

// Asks the running copy of this user to open its quick send window with
// these texts. False with a reason when no copy runs, it refused, or the
// notice does not fit.
bool SendComposeRequest(const ComposeNotice& notice, std::string& error);

// Asks the running copy of this user to play the assistant characters'
// "test" or "mail" script now. False with a reason when no copy runs or it
// refused.
bool SendAssistantRequest(const std::string& script, std::string& error);

} // namespace mornbell::platform
