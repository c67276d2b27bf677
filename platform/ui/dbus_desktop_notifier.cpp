/*
 * Sends notices to the desktop's notification service and passes the service's signals on to the
 * event receiver. Available, Capabilities, Notify and Close go through Connected, which opens the
 * bus and subscribes to the signals on first use. The questions about the service block for a
 * bounded time, while a notice is sent asynchronously and its id arrives through a callback. The
 * id ties the two directions together: the signals carry it back when the user picks an action or
 * the notice goes away.
 */
#include "platform/ui/dbus_desktop_notifier.h"

#include "platform/ui/dbus_bus.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QVariantMap>

namespace mornbell::platform {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// The service answers at once or not at all; the question comes from the
// UI thread.
constexpr int kAskTimeoutMs = 2000;
// A notification that is not confirmed by then goes to the balloon.
constexpr int kNotifyTimeoutMs = 3000;

// The picture hint's layout: width, height, row stride, alpha, bits per
// sample, channels, bytes.
struct ImageData {
    int width = 0;
    int height = 0;
    QByteArray bytes;
};

} // namespace
} // namespace mornbell::platform

Q_DECLARE_METATYPE(mornbell::platform::ImageData)

namespace mornbell::platform {
namespace {

// The order and types written here form the structure's D-Bus signature, so they must stay in step
// with the reading operator below. The rows are packed RGBA without padding: a picture 16 pixels
// wide has a stride of 64 bytes, with 8 bits in each of 4 channels.
QDBusArgument& operator<<(QDBusArgument& out, const ImageData& image) {
    out.beginStructure();
    out << image.width << image.height << image.width * 4 << true << 8 << 4 << image.bytes;
    out.endStructure();
    return out;
}

// Registering the type with Qt needs both directions, even though this class only sends pictures.
// The layout values are read to move past them and then dropped.
const QDBusArgument& operator>>(const QDBusArgument& in, ImageData& image) {
    int stride = 0;
    bool alpha = false;
    int bits = 0;
    int channels = 0;
    in.beginStructure();
    in >> image.width >> image.height >> stride >> alpha >> bits >> channels >> image.bytes;
    in.endStructure();
    return in;
}

// Qt hands back the existing connection when a name is used twice, so each notifier gets a number
// of its own in its connection name.
int Counter() {
    static int n = 0;
    return ++n;
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

DBusDesktopNotifier::DBusDesktopNotifier(QString address) : address_(std::move(address)) {
    name_ = QString("mornbell-notices-%1").arg(Counter());
    qDBusRegisterMetaType<ImageData>();
}

DBusDesktopNotifier::~DBusDesktopNotifier() {
    // Nothing may hold the connection when it is closed.
    delete watcher_;
    watcher_ = nullptr;
    // Only a connection opened for a given address is closed here; the shared session bus may
    // serve other parts of the process. Our copy goes first because it holds a reference to the
    // connection.
    if (bus_ && !address_.isEmpty()) {
        bus_.reset();
        QDBusConnection::disconnectFromBus(name_);
    }
}

bool DBusDesktopNotifier::Connected() {
    // Set before the attempt, so that a failed opening is not tried again: a notifier that found
    // no bus stays without one, and later calls return quickly.
    if (!opened_) {
        opened_ = true;
        bus_ = OpenDBusBus(address_, QDBusConnection::SessionBus, name_);
        if (bus_ && bus_->isConnected()) {
            // Only the service's owner may report on its notifications.
            bus_->connect(kService, kPath, kInterface, "ActionInvoked", this,
                          SLOT(OnActionInvoked(uint, QString)));
            bus_->connect(kService, kPath, kInterface, "NotificationClosed", this,
                          SLOT(OnClosed(uint, uint)));
            watcher_ = new QDBusServiceWatcher(kService, *bus_,
                                               QDBusServiceWatcher::WatchForOwnerChange, this);
            // A restarted or replaced service may support other things, so the stored answer is
            // dropped and the next call to Capabilities asks again.
            connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
                    [this] { capabilities_.reset(); });
        }
    }
    return bus_ && bus_->isConnected();
}

bool DBusDesktopNotifier::Available() {
    if (!Connected()) {
        return false;
    }
    QDBusConnectionInterface* daemon = bus_->interface();
    if (daemon == nullptr) {
        return false;
    }
    QDBusReply<bool> running = daemon->isServiceRegistered(kService);
    if (running.isValid() && running.value()) {
        return true;
    }
    // The bus can start a service on demand when it is listed as activatable. Being listed is not
    // enough here: the question below starts it and must bring back at least one capability.
    QDBusReply<QStringList> startable = daemon->activatableServiceNames();
    if (!startable.isValid() || !startable.value().contains(kService)) {
        return false;
    }
    // Installed but not running: it is there when it starts for the asking
    // (a service for another kind of desktop may not).
    return !Capabilities().empty();
}

std::vector<std::string> DBusDesktopNotifier::Capabilities() {
    if (capabilities_) {
        return *capabilities_;
    }
    if (!Connected()) {
        return {};
    }
    QDBusMessage ask =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, "GetCapabilities");
    QDBusReply<QStringList> reply = bus_->call(ask, QDBus::Block, kAskTimeoutMs);
    // A failure is not stored, unlike a valid answer, so the next call asks the service again.
    if (!reply.isValid()) {
        return {};
    }
    std::vector<std::string> out;
    for (const QString& c : reply.value()) {
        out.push_back(c.toStdString());
    }
    capabilities_ = out;
    return out;
}

void DBusDesktopNotifier::Notify(const DesktopNotice& notice,
                                 std::function<void(uint32_t id)> done) {
    if (!Connected()) {
        // Without a bus the callback runs before Notify returns; otherwise it runs later from the
        // event loop. Callers must cope with both, and an id of 0 means that nothing was shown.
        done(0);
        return;
    }
    QStringList actions;
    for (const NoticeAction& a : notice.actions) {
        // The service expects one flat list in which keys and labels alternate: two actions make
        // four strings.
        actions << Q(a.key) << Q(a.label);
    }
    QVariantMap hints;
    if (!notice.category.empty()) {
        hints.insert("category", Q(notice.category));
    }
    // Widening before the multiplication keeps large pictures from overflowing int. A 16 by 16
    // picture must bring exactly 1024 bytes; with any other size the notice goes out without its
    // picture.
    size_t bytes =
        static_cast<size_t>(notice.image.width) * static_cast<size_t>(notice.image.height) * 4;
    if (!notice.image.Empty() && notice.image.rgba.size() == bytes) {
        ImageData image;
        image.width = notice.image.width;
        image.height = notice.image.height;
        image.bytes = QByteArray(reinterpret_cast<const char*>(notice.image.rgba.data()),
                                 static_cast<qsizetype>(bytes));
        hints.insert("image-data", QVariant::fromValue(image));
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
    // These eight arguments must keep the order and the D-Bus types of the service's Notify
    // method; the casts settle which integer type is sent.
    call << Q(notice.appName) << static_cast<uint>(notice.replacesId) << Q(notice.iconName)
         << Q(notice.title) << Q(notice.body) << actions << hints
         << static_cast<int>(notice.timeoutMs);
    // The watcher is a child of this object, so when the notifier is destroyed before the answer
    // comes, the callback is never called.
    auto* pending = new QDBusPendingCallWatcher(bus_->asyncCall(call, kNotifyTimeoutMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [done = std::move(done)](QDBusPendingCallWatcher* w) {
                QDBusPendingReply<uint> reply = *w;
                w->deleteLater();
                done(reply.isError() ? 0 : reply.value());
            });
}

void DBusDesktopNotifier::Close(uint32_t id) {
    if (!Connected()) {
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, "CloseNotification");
    call << static_cast<uint>(id);
    // Sent without waiting for an answer, so a notice that is already gone goes unnoticed here.
    bus_->send(call);
}

void DBusDesktopNotifier::OnActionInvoked(uint id, const QString& key) {
    if (events_ != nullptr) {
        events_->ActionInvoked(id, key.toStdString());
    }
}

// The reason is dropped: a timeout, a dismissal by the user and our own Close look the same to the
// receiver.
void DBusDesktopNotifier::OnClosed(uint id, uint) {
    if (events_ != nullptr) {
        events_->Closed(id);
    }
}

} // namespace mornbell::platform
