/*
 * Turns several desktop signals into one callback that says the session is being locked or is
 * about to sleep. Start stores the callback, opens both buses and subscribes; after that the slots
 * run from the event loop and drop the signals that mean the opposite. Several sources may
 * announce the same event, so the callback has to bear being called more than once.
 */
#include "platform/ui/dbus_session_lock_watch.h"

#include "platform/ui/dbus_bus.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>

#include <unistd.h>

namespace mornbell::platform {
namespace {

constexpr const char* kLogin1 = "org.freedesktop.login1";
constexpr const char* kLogin1Path = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kSession = "org.freedesktop.login1.Session";
// Where desktops publish the screen saver; each path is watched.
constexpr const char* kScreenSaverPaths[] = {"/ScreenSaver", "/org/freedesktop/ScreenSaver"};
constexpr const char* kScreenSaverInterfaces[] = {"org.freedesktop.ScreenSaver",
                                                  "org.gnome.ScreenSaver"};
// logind answers at once or not at all; the start must not wait long.
constexpr int kAskTimeoutMs = 1500;

// One number serves both connection names of a watch and keeps them apart from those of another
// watch in this process.
int Counter() {
    static int n = 0;
    return ++n;
}

// The object path of this process's login session, empty when logind does
// not know it.
QString OwnSessionPath(QDBusConnection& bus) {
    QDBusInterface manager(kLogin1, kLogin1Path, kManager, bus);
    manager.setTimeout(kAskTimeoutMs);
    // The method takes an unsigned 32-bit number; a plain pid_t would be sent as a signed one and
    // not match its signature.
    QDBusReply<QDBusObjectPath> reply =
        manager.call("GetSessionByPID", static_cast<quint32>(getpid()));
    return reply.isValid() ? reply.value().path() : QString();
}

} // namespace

DBusSessionLockWatch::DBusSessionLockWatch(Buses buses) : buses_(std::move(buses)) {
    int n = Counter();
    systemName_ = QString("mornbell-lock-system-%1").arg(n);
    sessionName_ = QString("mornbell-lock-session-%1").arg(n);
}

DBusSessionLockWatch::~DBusSessionLockWatch() {
    // Only connections opened for a given address are closed; the shared system and session buses
    // stay open for other users in the process.
    if (!buses_.systemAddress.isEmpty()) {
        QDBusConnection::disconnectFromBus(systemName_);
    }
    if (!buses_.sessionAddress.isEmpty()) {
        QDBusConnection::disconnectFromBus(sessionName_);
    }
}

void DBusSessionLockWatch::Start(std::function<void()> locking) {
    // Stored before any subscription, so that the first signal already finds it.
    locking_ = std::move(locking);
    std::optional<QDBusConnection> system =
        OpenDBusBus(buses_.systemAddress, QDBusConnection::SystemBus, systemName_);
    if (system && system->isConnected()) {
        QString path = buses_.sessionPath.isEmpty() ? OwnSessionPath(*system) : buses_.sessionPath;
        // An empty path would match every object and so react to the locking of other sessions.
        // When the own session is unknown, Lock is left out and only the sleep signal is watched
        // on this bus.
        if (!path.isEmpty() &&
            system->connect(QString(), path, kSession, "Lock", this, SLOT(OnLock()))) {
            ++watched_;
        }
        if (system->connect(QString(), kLogin1Path, kManager, "PrepareForSleep", this,
                            SLOT(OnPrepareForSleep(bool)))) {
            ++watched_;
        }
    }
    std::optional<QDBusConnection> session =
        OpenDBusBus(buses_.sessionAddress, QDBusConnection::SessionBus, sessionName_);
    if (session && session->isConnected()) {
        // Two paths times two interfaces make four subscriptions; with the two of the system bus
        // the count reaches 6 at most. A subscription can succeed with no screen saver running, so
        // the count does not prove that one is there.
        for (const char* path : kScreenSaverPaths) {
            for (const char* interface : kScreenSaverInterfaces) {
                if (session->connect(QString(), path, interface, "ActiveChanged", this,
                                     SLOT(OnActiveChanged(bool)))) {
                    ++watched_;
                }
            }
        }
    }
}

void DBusSessionLockWatch::OnLock() {
    if (locking_) {
        locking_();
    }
}

void DBusSessionLockWatch::OnPrepareForSleep(bool start) {
    // logind sends the signal again with false after waking up, which must not lock anything.
    if (start && locking_) {
        locking_();
    }
}

void DBusSessionLockWatch::OnActiveChanged(bool active) {
    // False tells that the screen saver ended; it is ignored, so nothing is reported on unlocking.
    if (active && locking_) {
        locking_();
    }
}

} // namespace mornbell::platform
