/*
 * Shows modal boxes and plays the matching sound. Both functions block in a nested event loop
 * until the user answers, so other events of the program go on being handled meanwhile and may
 * change the caller's objects.
 */
#include "platform/ui/message_box.h"

#include "platform/sound.h"

#include <QMessageBox>

namespace mornbell::platform {
namespace {

QMessageBox::Icon IconFor(int iconKind) {
    switch (iconKind) {
    case 16:
        return QMessageBox::Critical;
    case 32:
        return QMessageBox::Question;
    case 48:
        return QMessageBox::Warning;
    case 64:
        return QMessageBox::Information;
    // An unknown kind still gives a box, just without a picture.
    default:
        return QMessageBox::NoIcon;
    }
}

} // namespace

void ShowMessageBox(const std::string& text, const std::string& caption, int iconKind,
                    QWidget* parent) {
    QMessageBox box(IconFor(iconKind), QString::fromStdString(caption),
                    QString::fromStdString(text), QMessageBox::Ok, parent);
    // Texts carry names from outside (catalogue entries, servers): never markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    // Must come before exec, which returns only after the box is closed.
    ProcessSound().PlayEvent(SoundForIconKind(iconKind));
    box.exec();
}

bool AskYesNo(const std::string& text, const std::string& caption, QWidget* parent) {
    QMessageBox box(QMessageBox::Question, QString::fromStdString(caption),
                    QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    ProcessSound().PlayEvent(SoundEvent::Question);
    // Anything but Yes counts as no, including closing the box with Escape.
    return box.exec() == QMessageBox::Yes;
}

} // namespace mornbell::platform
