#pragma once

#include <QDBusConnection>
#include <QString>

#include <optional>

namespace mornbell::platform {

// Whether the desktop's bus of this kind can be there at all: a failed
// attempt costs a timeout and leaves the D-Bus library's memory behind.
bool DBusBusMayExist(QDBusConnection::BusType type);

// The bus at `address` (a connection of that name), or the desktop's bus of
// that kind when `address` is empty; none when that bus cannot be there.
std::optional<QDBusConnection> OpenDBusBus(const QString& address, QDBusConnection::BusType type,
                                           const QString& name);

} // namespace mornbell::platform
