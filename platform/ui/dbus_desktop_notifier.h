#pragma once

#include "platform/desktop_notifier.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <optional>

class QDBusServiceWatcher;

namespace mornbell::platform {

// The desktop's notification service on the session bus
// (org.freedesktop.Notifications). The bus is opened at the first use;
// without a bus or a service nothing is shown and nothing waits long.
class DBusDesktopNotifier : public QObject, public DesktopNotifier {
    Q_OBJECT
public:
    // `address` empty: the session bus.
    explicit DBusDesktopNotifier(QString address = {});
    ~DBusDesktopNotifier() override;

    bool Available() override;
    std::vector<std::string> Capabilities() override;
    void Notify(const DesktopNotice& notice, std::function<void(uint32_t id)> done) override;
    void Close(uint32_t id) override;
    void SetEvents(DesktopNoticeEvents* events) override { events_ = events; }

private slots:
    void OnActionInvoked(uint id, const QString& key);
    void OnClosed(uint id, uint reason);

private:
    bool Connected();

    QString address_;
    QString name_;
    bool opened_ = false;
    std::optional<QDBusConnection> bus_;
    QDBusServiceWatcher* watcher_ = nullptr;
    // Asked once per service: a new owner may say otherwise.
    std::optional<std::vector<std::string>> capabilities_;
    DesktopNoticeEvents* events_ = nullptr;
};

} // namespace mornbell::platform
