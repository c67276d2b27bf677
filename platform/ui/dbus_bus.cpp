/*
 * Gives a connection by one of two ways: a given address opens a connection registered under the
 * caller's name, while an empty one leads to Qt's shared system or session bus, once an address
 * variable or a socket file hints that the bus exists.
 */
#include "platform/ui/dbus_bus.h"

#include <unistd.h>

namespace mornbell::platform {

bool DBusBusMayExist(QDBusConnection::BusType type) {
    if (type == QDBusConnection::SystemBus) {
        return qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS") ||
               access("/run/dbus/system_bus_socket", F_OK) == 0 ||
               access("/var/run/dbus/system_bus_socket", F_OK) == 0;
    }
    // The usual session socket is the file named bus in the runtime directory. Without the check
    // for an empty directory the look would go to /bus.
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS") ||
           (!runtime.isEmpty() &&
            access(QString(runtime + "/bus").toLocal8Bit().constData(), F_OK) == 0);
}

std::optional<QDBusConnection> OpenDBusBus(const QString& address, QDBusConnection::BusType type,
                                           const QString& name) {
    if (!address.isEmpty()) {
        return QDBusConnection::connectToBus(address, name);
    }
    if (!DBusBusMayExist(type)) {
        return std::nullopt;
    }
    return type == QDBusConnection::SystemBus ? QDBusConnection::systemBus()
                                              : QDBusConnection::sessionBus();
}

} // namespace mornbell::platform
