// Balloons as desktop notifications through the session bus, against a
// stand-in notification service (python3-dbusmock's notification template)
// on the private bus of dbus-run-session.
#include "common/language_table.h"
#include "notify/balloon_queue.h"
#include "notify/desktop_notices.h"
#include "notify/ui/balloon_service.h"
#include "notify/ui/balloon_window.h"
#include "notify/ui/notice_icon.h"
#include "platform/ui/dbus_desktop_notifier.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <fstream>

using namespace mornbell;
using namespace mornbell::notify;

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kMock = "org.freedesktop.DBus.Mock";

// Polls the condition while running the event loop, because bus replies, signals and timers arrive
// through that loop. A condition that already holds returns true without any event being handled.
// The limit is checked between two polls, so the wait can last a little longer than ms. The
// condition may do work of its own, as the one in QueueAndServe does.
template <typename F> bool WaitUntil(F done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(10);
    }
    return true;
}

// Asks the bus whether the name has an owner, which does not start an installed service. A failed
// query counts as not running.
bool ServiceRunning() {
    QDBusReply<bool> r = QDBusConnection::sessionBus().interface()->isServiceRegistered(kService);
    return r.isValid() && r.value();
}

// One call of the stand-in service as it recorded it.
using Call = QVariantList;

// Values in a map of variants can arrive still wrapped in a QDBusVariant. This takes off one layer
// and returns anything else unchanged, so callers need not know which form they got.
QVariant Plain(const QVariant& v) {
    if (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>()) {
        return v.value<QDBusVariant>().variant();
    }
    return v;
}

// The notification service as the tests run it.
class StandInService {
public:
    // Starts the service and returns once its name is on the bus, as a process that has started
    // may not be reachable yet. If either wait runs out, Started gives false and the test stops
    // there.
    explicit StandInService(const char* capabilities) {
        // The capabilities go over as one string with spaces between them, inside a small JSON
        // object.
        QString parameters = QString(R"({"capabilities": "%1"})").arg(capabilities);
        // It logs every call (pictures byte by byte): a pipe nobody reads
        // would fill and stop it.
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start("/usr/bin/python3", {"-m", "dbusmock", "--session", "-t",
                                            "notification_daemon", "-p", parameters});
        started_ = process_.waitForStarted(5000) && WaitUntil(ServiceRunning);
    }
    ~StandInService() {
        process_.terminate();
        process_.waitForFinished(5000);
        // Waits for the name to leave the bus as well as for the process to end, so that the next
        // service can take the name and tests without a service really have none.
        WaitUntil([] { return !ServiceRunning(); });
    }
    bool Started() const { return started_; }

    // Fetches the recorded calls of one method, oldest first, each as its list of arguments. A
    // failed query gives an empty list, which looks the same as no calls, so tests wait for the
    // count they expect before they index into it.
    std::vector<Call> Calls(const char* method) {
        QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kMock, "GetMethodCalls");
        ask << QString(method);
        QDBusMessage reply = QDBusConnection::sessionBus().call(ask);
        std::vector<Call> out;
        if (reply.type() != QDBusMessage::ReplyMessage) {
            return out;
        }
        // The reply is an array of structures, each a time and an array of variants. Qt does not
        // unpack that type by itself, so it is read step by step, and each begin needs its
        // matching end.
        const QDBusArgument list = reply.arguments().at(0).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            qulonglong when = 0;
            QVariantList args;
            list.beginStructure();
            // The time is not used, but it has to be read to get to the arguments behind it.
            list >> when;
            list.beginArray();
            while (!list.atEnd()) {
                QDBusVariant arg;
                list >> arg;
                args.push_back(arg.variant());
            }
            list.endArray();
            list.endStructure();
            out.push_back(args);
        }
        list.endArray();
        return out;
    }
    void Emit(const char* name, const char* signature, QVariantList args) {
        QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, kMock, "EmitSignal");
        // The list is added as a single argument, an array of variants, and is not spread over the
        // message.
        m << QString(kService) << QString(name) << QString(signature) << args;
        QDBusConnection::sessionBus().call(m);
    }
    // Every later Notify fails as a broken service's would.
    void Refuse() {
        QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, kMock, "AddMethod");
        // Puts a new Notify in place of the old one with the same argument types, so the program's
        // call still fits and fails in the body, not for a wrong signature.
        m << QString(kService) << QString("Notify") << QString("susssasa{sv}i") << QString("u")
          << QString("raise dbus.exceptions.DBusException('broken', "
                     "name='org.freedesktop.DBus.Error.Failed')");
        QDBusConnection::sessionBus().call(m);
    }

private:
    QProcess process_;
    bool started_ = false;
};

// The key is the same for each call, so two of these requests count as two checks of one account.
// The account colours are what makes the notification carry a picture.
BalloonRequest MailRequest(const std::string& text) {
    BalloonRequest r;
    r.title = "E-mail checker";
    r.text = text;
    r.durationMs = 12000;
    r.icon = kBalloonIconInformation;
    r.origin.kind = BalloonOrigin::Kind::Mail;
    r.origin.key = "mail:user@127.0.0.1:110";
    r.origin.accountColours = true;
    r.origin.background = 0x00FF00;
    r.origin.foreground = 0x000000;
    r.origin.unread = 2;
    return r;
}

// Qt also lists hidden top-level windows, so a balloon that was withdrawn but not yet deleted must
// not be counted.
int VisibleBalloons() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<CBalloonWindow*>(w) != nullptr && w->isVisible()) {
            ++n;
        }
    }
    return n;
}

class DesktopDBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes the test framework skip the test's body, so nothing runs
        // against a missing bus.
        ASSERT_TRUE(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
            << "runs inside dbus-run-session";
        std::string lan = test::SourceDir() + "/data/English.lan";
        LanguageLine(0, 1, lan.c_str());
        ProcessBalloonQueue().Withdraw([](const BalloonRequest&) { return true; });
    }
    void TearDown() override {
        // When the framework calls this, the notices object of the test body is already destroyed,
        // so the registration must go before the queue is served again. One test also calls
        // TearDown in its middle and has to register its notices anew afterwards.
        RegisterDesktopNotices(nullptr);
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* b = qobject_cast<CBalloonWindow*>(w)) {
                b->Withdraw();
            }
        }
        // The queue test counts balloons from zero again after this, so the old ones must be off
        // the screen first.
        WaitUntil([] { return VisibleBalloons() == 0; });
    }
    std::unique_ptr<DesktopNotices> Notices() {
        DesktopNotices::Hooks hooks;
        // The hook keeps a pointer to the fixture, which outlives the notices because tests hold
        // those as locals.
        hooks.readMail = [this] { ++reads; };
        hooks.accountIcon = AccountNoticeIcon;
        return std::make_unique<DesktopNotices>(notifier, std::move(hooks));
    }
    // Queues a balloon and serves the queue until it has gone somewhere.
    void QueueAndServe(const std::string& text, const BalloonOrigin& origin) {
        QueueBalloon("Mornbell", text, false, {0, 0}, 1000, kBalloonIconInformation,
                     kBalloonShowCloseButton, "", origin);
        // Serving once is not enough: the first serve starts the clock, and a balloon before this
        // one blocks the queue for its whole seconds.
        ASSERT_TRUE(WaitUntil([&] {
            ServeBalloonQueue(nullptr);
            return ProcessBalloonQueue().Size() == 0;
        }));
    }

    test::TempSettingsStore store;
    // Talks to the session bus of the test run. The notices refer to it, so it has to live longer
    // than they do.
    platform::DBusDesktopNotifier notifier;
    int reads = 0;
};

TEST_F(DesktopDBusTest, TheServiceGetsTheTitleTextActionsAndReplacesTheAccountsLast) {
    StandInService service("body body-markup actions");
    ASSERT_TRUE(service.Started());
    ASSERT_TRUE(notifier.Available());
    auto notices = Notices();
    std::vector<std::string> balloons;
    auto fallback = [&](const BalloonRequest& r) { balloons.push_back(r.text); };
    notices->Deliver(MailRequest("You have a new mail!\n\nTea & <cake>  -  ann@example.org"),
                     fallback);
    // The id that the second call must replace comes with the reply to the first, so the second
    // delivery has to wait for it.
    ASSERT_TRUE(WaitUntil([&] { return notices->Shown() == 1; }));
    notices->Deliver(MailRequest("You have a new mail!\n\nSecond check"), fallback);
    ASSERT_TRUE(WaitUntil([&] { return service.Calls("Notify").size() == 2; }));
    EXPECT_TRUE(balloons.empty());

    std::vector<Call> calls = service.Calls("Notify");
    const Call& first = calls[0];
    // In order: program name, id to replace, icon, title, body, actions, hints and timeout. The
    // indexes below follow that order.
    ASSERT_EQ(first.size(), 8);
    EXPECT_EQ(first[0].toString(), "Mornbell");
    EXPECT_EQ(first[1].toUInt(), 0u) << "a new one";
    EXPECT_EQ(first[2].toString(), "dialog-information");
    EXPECT_EQ(first[3].toString(), "E-mail checker");
    EXPECT_EQ(first[4].toString(),
              "You have a new mail!\n\nTea &amp; &lt;cake&gt;  -  ann@example.org")
        << "escaped for a service that reads markup";
    // Keys and labels alternate in one flat list. "default" is the click on the notification
    // itself and does the same as "read", so both have the same label.
    EXPECT_EQ(first[5].toStringList(),
              QStringList({"default", "Read", "read", "Read", "dismiss", "Dismiss"}));
    EXPECT_EQ(first[7].toInt(), 12000);
    // The hints are still in their bus form and have to be unpacked into a map before they can be
    // looked up.
    const QDBusArgument hintsArg = first[6].value<QDBusArgument>();
    QVariantMap hints;
    hintsArg >> hints;
    EXPECT_EQ(Plain(hints.value("category")).toString(), "email.arrived");
    ASSERT_TRUE(hints.contains("image-data")) << "the account's picture";
    const QDBusArgument image = Plain(hints.value("image-data")).value<QDBusArgument>();
    int width = 0;
    int height = 0;
    int stride = 0;
    bool alpha = false;
    int bits = 0;
    int channels = 0;
    QByteArray bytes;
    // The fields of the picture have to be read in the order in which the structure holds them:
    // width, height, bytes per row, alpha, bits, channels and the pixels.
    image.beginStructure();
    image >> width >> height >> stride >> alpha >> bits >> channels >> bytes;
    image.endStructure();
    EXPECT_EQ(width, kNoticeIconSize);
    EXPECT_EQ(height, kNoticeIconSize);
    // Four bytes for each pixel and no padding at the end of a row, so the whole picture has width
    // * height * 4 bytes.
    EXPECT_EQ(stride, width * 4);
    EXPECT_TRUE(alpha);
    EXPECT_EQ(bytes.size(), width * height * 4);

    const Call& second = calls[1];
    EXPECT_EQ(second[1].toUInt(), 1u) << "the second check replaces the first's";
    EXPECT_EQ(second[4].toString(), "You have a new mail!\n\nSecond check");
    EXPECT_EQ(notices->Shown(), 1u);
}

TEST_F(DesktopDBusTest, OnlyTheServiceReportsActionsAndReadOpensTheMail) {
    StandInService service("body actions");
    ASSERT_TRUE(service.Started());
    auto notices = Notices();
    notices->Deliver(MailRequest("mail"), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return notices->Shown() == 1; }));
    ASSERT_EQ(service.Calls("Notify").at(0)[4].toString(), "mail") << "no markup: as it is";

    // Another program on the bus claims the user chose "Read": ignored.
    QDBusConnection other = QDBusConnection::connectToBus(
        qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), "desktop-test-other");
    ASSERT_TRUE(other.isConnected());
    QDBusMessage spoof = QDBusMessage::createSignal(kPath, kService, "ActionInvoked");
    spoof << 1u << QString("read");
    ASSERT_TRUE(other.send(spoof));
    // There is no event to wait for when nothing should happen, so the test gives the signal a
    // fixed time to arrive.
    QTest::qWait(300);
    QCoreApplication::processEvents();
    EXPECT_EQ(reads, 0);

    // The same id and key as before, now from the service itself, so the count of reads may go up.
    service.Emit("ActionInvoked", "us", {1u, QString("read")});
    ASSERT_TRUE(WaitUntil([&] { return reads == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return !service.Calls("CloseNotification").empty(); }))
        << "the notification goes once it is read";
    EXPECT_TRUE(WaitUntil([&] { return notices->Shown() == 0; }));
    // A named connection stays open until it is closed by its name.
    QDBusConnection::disconnectFromBus("desktop-test-other");
}

TEST_F(DesktopDBusTest, AClosedNotificationIsNotReplacedButShownAnew) {
    StandInService service("body");
    ASSERT_TRUE(service.Started());
    auto notices = Notices();
    notices->Deliver(MailRequest("first"), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return notices->Shown() == 1; }));
    // The arguments are the id and the reason for closing.
    service.Emit("NotificationClosed", "uu", {1u, 2u});
    ASSERT_TRUE(WaitUntil([&] { return notices->Shown() == 0; }));
    notices->Deliver(MailRequest("second"), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return service.Calls("Notify").size() == 2; }));
    // The key is the same as for the first, but its notification is closed, so there is no id left
    // to replace and 0 asks for a new one.
    EXPECT_EQ(service.Calls("Notify")[1][1].toUInt(), 0u);
    EXPECT_TRUE(service.Calls("Notify")[1][5].toStringList().isEmpty())
        << "no actions where the service does not offer them";
}

TEST_F(DesktopDBusTest, TheQueueSendsToTheServiceAndToTheBalloonWithoutOne) {
    auto notices = Notices();
    RegisterDesktopNotices(notices.get());
    // With this choice the desktop is wanted whether or not there is a tray icon, so the presence
    // of the service alone decides below.
    WriteBalloonDelivery(BalloonDelivery::Desktop);
    BalloonOrigin origin;
    origin.key = "test";

    // No service on the bus: the balloon, as ever.
    ASSERT_FALSE(ServiceRunning());
    EXPECT_FALSE(notifier.Available());
    QueueAndServe("no service", origin);
    EXPECT_EQ(VisibleBalloons(), 1);
    // Takes the balloon away and clears the registration too, which is why the notices are
    // registered again for the next part.
    TearDown();

    {
        StandInService service("body");
        ASSERT_TRUE(service.Started());
        RegisterDesktopNotices(notices.get());
        QueueAndServe("to the service", origin);
        ASSERT_TRUE(WaitUntil([&] { return service.Calls("Notify").size() == 1; }));
        EXPECT_EQ(service.Calls("Notify")[0][4].toString(), "to the service");
        EXPECT_EQ(VisibleBalloons(), 0);

        // The service fails the call: the balloon after all.
        service.Refuse();
        QueueAndServe("refused", origin);
        // The refusal comes with the reply, after the queue is already empty, so the balloon
        // appears a little later and has to be waited for.
        ASSERT_TRUE(WaitUntil([] { return VisibleBalloons() == 1; }));
        TearDown();
    }
    // The service went away after it had shown one.
    RegisterDesktopNotices(notices.get());
    QueueAndServe("gone", origin);
    ASSERT_TRUE(WaitUntil([] { return VisibleBalloons() == 1; }));
}

TEST_F(DesktopDBusTest, AServiceThatIsInstalledButCannotStartMeansTheBalloonAtOnce) {
    // A bus of its own that knows how to start a notification service which
    // ends at once (one for another kind of desktop, say).
    test::TempFolder folder;
    {
        // The inner block closes these files, so their contents are on disk before the bus daemon
        // reads them.
        std::ofstream service(folder / "org.freedesktop.Notifications.service");
        service << "[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=/bin/false\n";
        // The tests' own bus, which can start that one service.
        std::ifstream plain(test::SourceDir() + "/tests/notify/session_bus.conf");
        std::string text((std::istreambuf_iterator<char>(plain)), std::istreambuf_iterator<char>());
        size_t end = text.find("</busconfig>");
        ASSERT_NE(end, std::string::npos);
        // The extra directory has to stand inside the root element, so it goes in just before the
        // closing tag.
        text.insert(end, "<servicedir>" + folder.Path() + "</servicedir>\n");
        std::ofstream(folder / "bus.conf") << text;
    }
    QProcess daemon;
    // Without forking, the daemon stays the child of this QProcess, so terminate reaches it. Its
    // address is printed as a line that is read below.
    daemon.start("dbus-daemon", {"--nofork", "--print-address",
                                 QString::fromStdString("--config-file=" + (folder / "bus.conf"))});
    ASSERT_TRUE(daemon.waitForStarted(5000));
    ASSERT_TRUE(daemon.waitForReadyRead(5000));
    QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    {
        // Takes the address of the private bus, so the session bus of the other tests is not
        // involved. The inner block ends the notifier before its daemon is stopped.
        platform::DBusDesktopNotifier installed(address);
        DesktopNotices::Hooks hooks;
        DesktopNotices notices(installed, std::move(hooks));
        RegisterDesktopNotices(&notices);
        WriteBalloonDelivery(BalloonDelivery::Desktop);
        // A name that the bus knows how to start is not enough; the service would have to run, and
        // this one exits at once.
        EXPECT_FALSE(installed.Available());
        QueueAndServe("cannot start", {});
        EXPECT_EQ(VisibleBalloons(), 1) << "at once, not after a failed call";
        // The notices are destroyed at the end of this block, so they must not stay registered.
        RegisterDesktopNotices(nullptr);
    }
    daemon.terminate();
    daemon.waitForFinished(5000);
}

} // namespace

int main(int argc, char** argv) {
    // Has to exist before the tests: the balloon windows need it, and bus signals are delivered
    // through its event loop.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
