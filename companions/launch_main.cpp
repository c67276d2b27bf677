// Launch: started at log-on. Waits as the settings say, with a splash
// screen, starts the tray program of its own folder, and ends. A lock of
// its own keeps a second launcher from starting a second tray program.
#include "common/icon_table.h"
#include "common/settings_key.h"
#include "common/ui/app_icons.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "platform/start_program.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QPainter>
#include <QSplashScreen>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace mornbell;

namespace {

// One hour. It also keeps the later conversion to milliseconds at 3,600,000 or less, well inside
// an int.
constexpr long kMaxDelaySeconds = 3600;
constexpr int kSplashMs = 1500;

QPixmap SplashPicture() {
    QPixmap picture(360, 140);
    picture.fill(QColor(0x1f, 0x3a, 0x5f));
    QPainter p(&picture);
    // The 64-pixel icon at y 38 leaves 38 pixels below it in the 140-pixel picture, so it sits
    // centred. The text starts at x 104, which is 24 + 64 plus a gap of 16.
    p.drawPixmap(24, 38, ProductIcon(kIconTrayNormal).pixmap(64, 64));
    QFont font = p.font();
    font.setPointSize(20);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(104, 0, 240, 140), Qt::AlignVCenter | Qt::AlignLeft, "Mornbell");
    return picture;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName("Launch");
    platform::ConfigureSettingsStore();

    std::string lockPath = platform::PrivateRuntimeFolder() + "/launch.lock";
    // The lock belongs to the open descriptor, not to the file's existence, so a file left from an
    // earlier run blocks nobody. O_CLOEXEC keeps the descriptor out of the tray program, which
    // would otherwise hold the lock on after this launcher ends.
    int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) {
        return 0; // another launcher is at work
    }
    long delay = 0;
    bool splash = true;
    CSettingsKey root;
    if (root.Open(Hive::CurrentUser, kSettingsRoot)) {
        if (root.Number("_DELAY_LAUNCH_ENABLED") != 0) {
            // A stored -5 becomes 0 and 7200 becomes 3600. Without the enabling value the stored
            // time is ignored.
            delay = std::clamp(root.Number("_DELAY_LAUNCH_TIME"), 0L, kMaxDelaySeconds);
        }
        splash = root.Number("_DONT_SHOW_SPLASH_") == 0;
    }
    std::unique_ptr<QSplashScreen> screen;
    if (splash) {
        screen = std::make_unique<QSplashScreen>(SplashPicture());
        screen->setObjectName("LaunchSplash");
        screen->setWindowTitle("Mornbell");
        screen->show();
    }
    int status = 0;
    // Even a delay of 0 goes through the timer, so the start happens inside the event loop, which
    // also paints the splash screen during the wait.
    QTimer::singleShot(static_cast<int>(delay * 1000), &app, [&] {
        std::string error;
        std::string program = platform::GetProgramFolder() + "mornbell";
        if (!platform::StartDetached(program, {}, error)) {
            std::fprintf(stderr, "Launch: %s\n", error.c_str());
            status = 1;
        }
        // Ends the loop after a failed start too; the failure reaches the caller through status,
        // not through the loop's own exit code. The splash stays another 1.5 seconds after the
        // start.
        QTimer::singleShot(screen ? kSplashMs : 0, &app, [] { QCoreApplication::exit(0); });
    });
    app.exec();
    close(lock);
    return status;
}
