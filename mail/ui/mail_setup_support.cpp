/*
 * Gives the mail settings pages their message boxes and the desktop look-ups they need: a sound
 * file, the default mail program and the start of a program. DefaultMailReader asks the desktop
 * for its mailto handler and takes the command from that handler's desktop file. Its result may be
 * quoted, a form that StartProgram accepts.
 */
#include "mail/ui/mail_setup_support.h"
#include "common/ui/lang_text.h"

#include "common/language_table.h"

#include <QAbstractButton>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>

namespace mornbell::mail {

// Returns the one shared set by reference, so a caller can replace either box for the whole
// process.
MailSetupBoxes& SetupBoxes() {
    static MailSetupBoxes boxes{[](QWidget* parent) {
                                    QMessageBox::warning(parent, OwnQ(kLineCaptionWarning),
                                                         OwnQ(kLineAutodetectFailed));
                                },
                                [](QWidget* parent, const QString& title, const QString& text) {
                                    QMessageBox box(QMessageBox::Information, title, text,
                                                    QMessageBox::Yes | QMessageBox::No, parent);
                                    box.button(QMessageBox::Yes)->setText(L(195));
                                    box.button(QMessageBox::No)->setText(L(196));
                                    return box.exec() == QMessageBox::Yes;
                                }};
    return boxes;
}

QString ThemeSound(const QString& name) {
    // The first extension that is found wins: for "bell", bell.oga is looked for in all data
    // folders before bell.ogg.
    for (const char* ext : {".oga", ".ogg", ".wav"}) {
        QString p = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                           "sounds/freedesktop/stereo/" + name + ext);
        if (!p.isEmpty()) {
            return p;
        }
    }
    return {};
}

namespace {

// Returns the first Exec line, such as "mailer %u" from "Exec=mailer %u", or nothing if the file
// cannot be read. A TryExec line does not match, as the test is on the start of the line.
QString DesktopExec(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    while (!f.atEnd()) {
        QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.startsWith("Exec=")) {
            return line.mid(5).trimmed();
        }
    }
    return {};
}

} // namespace

QString DefaultMailReader() {
    QProcess query;
    query.start("xdg-mime", {"query", "default", "x-scheme-handler/mailto"});
    QString desktop;
    // Blocks for up to 3 seconds; a tool that is missing, slow or failing leaves desktop empty and
    // leads to the fallback below.
    if (query.waitForFinished(3000) && query.exitCode() == 0) {
        desktop = QString::fromUtf8(query.readAllStandardOutput()).trimmed();
    }
    if (!desktop.isEmpty()) {
        QString file = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktop);
        if (!file.isEmpty()) {
            QString exec = DesktopExec(file);
            // A quoted program may contain spaces, so it is cut after the closing quote: "/opt/my
            // mailer/run" %u keeps its quotes and loses %u.
            if (exec.startsWith('"')) {
                int end = exec.indexOf('"', 1);
                return end > 0 ? exec.left(end + 1) : exec;
            }
            if (!exec.isEmpty()) {
                // Unquoted, the first word is the program, so placeholders such as %u are dropped.
                return exec.section(' ', 0, 0);
            }
        }
    }
    // Empty when this tool is not on the path either; AutoDetect then reports the failure.
    return QStandardPaths::findExecutable("xdg-email");
}

bool StartProgram(const QString& path, const QString& parameters) {
    QString program = path.trimmed();
    // The length test keeps a lone quote character from counting as both the opening and the
    // closing one.
    if (program.size() >= 2 && program.startsWith('"') && program.endsWith('"')) {
        program = program.mid(1, program.size() - 2);
    }
    if (program.isEmpty()) {
        return false;
    }
    // No shell is involved: splitCommand divides the parameters at spaces and keeps double-quoted
    // parts together, so -s "a b" becomes two arguments. The program goes on running after this
    // one ends.
    return QProcess::startDetached(program, QProcess::splitCommand(parameters));
}

} // namespace mornbell::mail
