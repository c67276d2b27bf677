/*
 * Opens addresses and starts programs, and shows a warning box when that fails. For an address the
 * failure can come at once, as a refusal, or later through a callback, which is queued to the
 * application's thread before a box is made.
 */
#include "platform/ui/desktop_open.h"

#include "common/language_table.h"
#include "common/own_lines.h"
#include "platform/open_web_address.h"
#include "platform/ui/message_box.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QWidget>

namespace mornbell::platform {
namespace {

// Addresses can be long (a mailto: with a body): the box names the start.
std::string Shortened(const std::string& address) {
    constexpr size_t kShown = 120;
    if (address.size() <= kShown) {
        return address;
    }
    // Steps back over UTF-8 continuation bytes so that no character is split: if a two-byte
    // character starts at byte 119, the cut moves from 120 to 119.
    size_t cut = kShown;
    while (cut > 0 && (static_cast<unsigned char>(address[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return address.substr(0, cut) + "...";
}

void TellNotOpened(const std::string& address, QWidget* parent) {
    ShowMessageBox(OwnText(kLineNothingOpened, {Shortened(address)}), Lang(46), 48, parent);
}

} // namespace

void OpenOrExplain(const std::string& address, QWidget* parent) {
    // The answer may come after the parent is gone; the pointer is null by then and the box opens
    // without a parent.
    QPointer<QWidget> owner(parent);
    bool accepted = OpenWebAddress(address, [owner, address](bool opened) {
        if (opened) {
            return;
        }
        // Back on the UI thread for the box.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [owner, address] { TellNotOpened(address, owner); },
            Qt::QueuedConnection);
    });
    if (!accepted) {
        TellNotOpened(address, parent);
    }
}

bool StartOrExplain(const std::string& program, const std::string& parameters, QWidget* parent) {
    QString path = QString::fromStdString(program).trimmed();
    // The path is started as it stands, so surrounding quotes must go. The length check keeps a
    // lone quote from counting as a pair.
    if (path.size() >= 2 && path.startsWith('"') && path.endsWith('"')) {
        path = path.mid(1, path.size() - 2);
    }
    if (!path.isEmpty() &&
        QProcess::startDetached(path, QProcess::splitCommand(QString::fromStdString(parameters)))) {
        return true;
    }
    ShowMessageBox(OwnText(kLineProgramNotStarted, {program}), Lang(46), 48, parent);
    return false;
}

} // namespace mornbell::platform
