#pragma once

#include "platform/session_lock_watch.h"

#include <QObject>
#include <QString>

namespace mornbell::platform {

// The session lock and the coming sleep as the desktop announces them on
// D-Bus: logind's Lock for this session and PrepareForSleep(true) on the
// system bus, the screen saver's ActiveChanged(true) on the session bus.
// A bus that cannot be reached is left out; nothing else depends on it.
class DBusSessionLockWatch : public QObject, public SessionLockWatch {
    Q_OBJECT
public:
    struct Buses {
        QString systemAddress;  // empty: the system bus
        QString sessionAddress; // empty: the session bus
        QString sessionPath;    // empty: asked of logind for this process
    };
    explicit DBusSessionLockWatch(Buses buses = {});
    ~DBusSessionLockWatch() override;

    void Start(std::function<void()> locking) override;
    // How many of the signals are watched (for tests and the boot log).
    int Watched() const { return watched_; }

private slots:
    void OnLock();
    void OnPrepareForSleep(bool start);
    void OnActiveChanged(bool active);

private:
    Buses buses_;
    QString systemName_;
    QString sessionName_;
    std::function<void()> locking_;
    int watched_ = 0;
};

} // namespace mornbell::platform
