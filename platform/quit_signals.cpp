/*
 * Turns quit signals into bytes in a pipe that an event loop can watch; the handler just calls
 * write, which is async-signal-safe.
 */
#include "platform/quit_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <initializer_list>

namespace mornbell::platform {
namespace {

int g_pipe[2] = {-1, -1};

void OnSignal(int) {
    char c = 1;
    ssize_t n = write(g_pipe[1], &c, 1);
    (void)n;
}

} // namespace

int InstallQuitSignals() {
    if (g_pipe[0] >= 0) {
        return g_pipe[0];
    }
    // Non-blocking, so a full pipe cannot hang the handler and TakeQuitSignal's loop ends once the
    // pipe is empty.
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return -1;
    }
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(sig, &sa, nullptr);
    }
    return g_pipe[0];
}

bool TakeQuitSignal(int fd) {
    char buf[16];
    bool any = false;
    while (read(fd, buf, sizeof buf) > 0) {
        any = true;
    }
    return any;
}

} // namespace mornbell::platform
