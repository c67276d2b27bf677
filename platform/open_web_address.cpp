/*
 * Checks a web address and opens it on a detached thread, so the caller does not wait for the
 * desktop's handler. The thread owns copies of the address, the opener and the outcome callback,
 * and the opener is picked before the thread starts.
 */
#include "platform/open_web_address.h"

#include "platform/open_address.h"

#include <mutex>
#include <thread>

namespace mornbell::platform {
namespace {

std::mutex g_openerLock; // guards g_opener
std::function<bool(const std::string&)> g_opener;

// Returns a copy, so the lock is not held while an opener runs.
std::function<bool(const std::string&)> CurrentOpener() {
    std::lock_guard<std::mutex> hold(g_openerLock);
    if (g_opener) {
        return g_opener;
    }
    return [](const std::string& url) { return OpenWithDesktop(url); };
}

} // namespace

bool WebAddressAcceptable(const std::string& url) {
    if (url.empty() || url.size() > kWebAddressLimit || url[0] == '-') {
        return false;
    }
    // Unsigned, so that UTF-8 bytes from 0x80 up pass instead of comparing as negative numbers
    // below 0x20.
    for (unsigned char c : url) {
        if (c < 0x20 || c == 0x7f) {
            return false;
        }
    }
    return true;
}

bool OpenWebAddress(const std::string& url, OpenOutcome outcome) {
    if (!WebAddressAcceptable(url)) {
        return false;
    }
    // Both settings of _SETUP_DO_NOT_OPEN_NEW_WINDOW end at the desktop's
    // default handler: it is the one place where the user's browser is named.
    std::thread([copy = url, open = CurrentOpener(), outcome = std::move(outcome)] {
        bool opened = open(copy);
        if (outcome) {
            outcome(opened);
        }
    }).detach();
    return true;
}

void SetWebAddressOpener(std::function<bool(const std::string&)> opener) {
    std::lock_guard<std::mutex> hold(g_openerLock);
    g_opener = std::move(opener);
}

} // namespace mornbell::platform
