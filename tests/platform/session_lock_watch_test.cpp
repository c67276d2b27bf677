// The D-Bus watch against a private dbus-daemon that stands in for both
// the system bus (logind) and the session bus (the screen saver).
#include "platform/ui/dbus_session_lock_watch.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>

using namespace mornbell::platform;

namespace {

// The session the watch is told is its own; a Lock signal for any other path must not count.
constexpr const char* kOwnSession = "/org/freedesktop/login1/session/_34";

class SessionLockWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The printed address is how the test learns where to connect. Without forking, the daemon
        // stays the child process that TearDown can end.
        daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        ASSERT_TRUE(daemon.waitForStarted(5000));
        ASSERT_TRUE(daemon.waitForReadyRead(5000));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
        sender = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, "lock-test-sender"));
        ASSERT_TRUE(sender->isConnected());
    }
    void TearDown() override {
        // The connection closes only when no object refers to it any more, so the sender goes
        // before the disconnect, and the daemon last.
        sender.reset();
        QDBusConnection::disconnectFromBus("lock-test-sender");
        daemon.terminate();
        daemon.waitForFinished(5000);
    }
    void Emit(const char* path, const char* interface, const char* name, QVariantList args) {
        QDBusMessage m = QDBusMessage::createSignal(path, interface, name);
        m.setArguments(args);
        // Success means only that the message was sent; the watch sees it later, while Settle runs
        // the event loop.
        ASSERT_TRUE(sender->send(m));
    }
    // Waits for `expected` reports, and a little longer for any extra one.
    void Settle(int expected) {
        QElapsedTimer t;
        t.start();
        // When a case should add nothing, this loop ends at once, and the fixed 150 ms below are
        // what gives a wrong report time to arrive.
        while (locks < expected && t.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        t.restart();
        while (t.elapsed() < 150) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }

    QProcess daemon;
    QString address;
    std::unique_ptr<QDBusConnection> sender;
    int locks = 0;
};

TEST_F(SessionLockWatchTest, LocksOnTheSignalsThatMeanLocking) {
    DBusSessionLockWatch watch({address, address, kOwnSession});
    watch.Start([this] { ++locks; });
    // Two on the first address and four on the second, as the test with an unreachable first bus
    // shows.
    EXPECT_EQ(watch.Watched(), 6);
    struct Case {
        const char* path;
        const char* interface;
        const char* name;
        QVariantList args;
        int locks; // reports it adds
    };
    const Case cases[] = {
        {kOwnSession, "org.freedesktop.login1.Session", "Lock", {}, 1},
        {"/org/freedesktop/login1/session/_99", "org.freedesktop.login1.Session", "Lock", {}, 0},
        {kOwnSession, "org.freedesktop.login1.Session", "Unlock", {}, 0},
        {"/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", {true}, 1},
        {"/org/freedesktop/login1",
         "org.freedesktop.login1.Manager",
         "PrepareForSleep",
         {false},
         0},
        {"/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", {true}, 1},
        {"/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", {false}, 0},
        {"/org/freedesktop/ScreenSaver", "org.gnome.ScreenSaver", "ActiveChanged", {true}, 1},
    };
    // The total runs on over all cases, since `locks` is never set back: 1, 1, 1, 2, 2, 3, 3, 4. A
    // late report from one case would therefore show up in the next.
    int expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.name);
        Emit(c.path, c.interface, c.name, c.args);
        expected += c.locks;
        Settle(expected);
        EXPECT_EQ(locks, expected);
    }
}

TEST_F(SessionLockWatchTest, ABusThatCannotBeReachedIsLeftOut) {
    // The first address is the one for logind, so losing it must leave the screen saver signals
    // working.
    DBusSessionLockWatch watch({"unix:path=/nonexistent/bus", address, kOwnSession});
    watch.Start([this] { ++locks; });
    EXPECT_EQ(watch.Watched(), 4) << "only the screen saver";
    Emit("/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", {true});
    Settle(1);
    EXPECT_EQ(locks, 1);
}

} // namespace

int main(int argc, char** argv) {
    // Qt's D-Bus connections and the event loop need an application object, so it is made before
    // any test runs.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
