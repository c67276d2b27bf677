/*
 * Builds the setup page that picks which browser windows are watched, and keeps its choices in the
 * kWindowsToKillKey settings. The constructor loads the ticks and the captured class from there;
 * after that, edits live only in the check boxes and captured_ until Store() writes them back and
 * has the killer reload. A drag that starts in the capture frame ends in Capture(), which asks for
 * the window class under the pointer and shows it through ShowClass(). Ticking the second or third
 * family opens a notice through Explain().
 */
#include "popupkiller/ui/setup_browsers.h"

#include "common/confirmation.h"
#include "common/own_lines.h"
#include "common/settings_key.h"
#include "common/ui/confirm_dialog.h"
#include "common/ui/lang_text.h"
#include "platform/sound.h"
#include "platform/ui/message_box.h"
#include "popupkiller/browser_classes.h"
#include "popupkiller/ui/popup_killer.h"

#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace mornbell::popupkiller {
namespace {

// The frame that a drag starts from: the press grabs the pointer (the
// window system does so for a pressed button) and the release anywhere on
// the screen ends the capture.
class CaptureFrame : public QLabel {
public:
    CaptureFrame(const QString& text, QWidget* parent, std::function<void()> released)
        : QLabel(text, parent), released_(std::move(released)) {
        setObjectName("captureArea");
        setWordWrap(true);
        setFrameShape(QFrame::Box);
        setFrameShadow(QFrame::Sunken);
        setMargin(10);
        setAlignment(Qt::AlignCenter);
        setMinimumHeight(70);
    }

protected:
    // The base handler is not called, so the event stays accepted and the release comes back to
    // this widget.
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) {
            setCursor(Qt::CrossCursor);
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) {
            unsetCursor();
            released_();
        }
    }

private:
    std::function<void()> released_;
};

// Indexed like families_ and BrowserFamilies(): entry i of all three must mean the same family.
constexpr int kFamilyLines[] = {234, 235, 236};
// For the label only: while no class is captured, Store() writes the empty captured_, not these
// dashes.
constexpr const char* kNoClass = "-------------";

} // namespace

CSetupBrowsers::CSetupBrowsers(QWidget* parent, PopupKiller& killer)
    : SetupPage(parent), killer_(killer) {
    setObjectName("CSetupBrowsers");
    auto* layout = new QVBoxLayout(this);
    auto* caption = new QLabel(L(233), this);
    QFont f = caption->font();
    f.setBold(true);
    caption->setFont(f);
    layout->addWidget(caption);

    CSettingsKey key;
    key.OpenOrCreate(Hive::CurrentUser, kWindowsToKillKey);
    auto families = BrowserFamilies();
    for (int i = 0; i < 3; ++i) {
        families_[i] = new QCheckBox(L(kFamilyLines[i]), this);
        families_[i]->setChecked(key.Number(families[static_cast<size_t>(i)].value) != 0);
        layout->addWidget(families_[i]);
    }
    user_ = new QCheckBox(L(237), this);
    user_->setChecked(key.Number("_ENABLE_user") != 0);
    layout->addWidget(user_);
    captured_ = key.Text("_CLASS_user");

    area_ = new CaptureFrame(L(239), this, [this] { Capture(); });
    layout->addWidget(area_);
    classLabel_ = new QLabel(this);
    classLabel_->setObjectName("capturedClass");
    // A class name comes from another program; the default auto format could read one with tags in
    // it as rich text.
    classLabel_->setTextFormat(Qt::PlainText);
    layout->addWidget(classLabel_);
    layout->addStretch(1);
    ShowClass();

    // A disabled widget gets no mouse events, so no drag can start; the check boxes still work.
    if (!killer_.Available()) {
        area_->setEnabled(false);
    }
    // The Gecko and Opera boxes explain themselves when ticked.
    for (int i = 1; i < 3; ++i) {
        // Connected after the boxes got their stored state, so opening the page shows no notice.
        connect(families_[i], &QCheckBox::toggled, this, [this, i](bool on) {
            if (on) {
                Explain(i);
            }
        });
    }
}

void CSetupBrowsers::Explain(int i) {
    ConfirmSetup s;
    s.valueName =
        i == 1 ? "DONT_SHOW_popup_warning_about_netscape" : "DONT_SHOW_popup_warning_about_opera";
    s.message = Lang(i == 1 ? 241 : 243);
    s.title = Lang(404);
    s.iconKind = kIconInformation;
    s.countdownSeconds = 60;
    CConfirmDialog box(s, this);
    box.Run();
}

void CSetupBrowsers::ShowClass() {
    // The line is a translator's text: its "%s" is filled, never used as a
    // format of its own.
    std::string text = Lang(240);
    // With "Class: %s" and the class Foo the label reads "Class: Foo"; a text without "%s" gets
    // the class after a space.
    size_t at = text.find("%s");
    std::string shown = captured_.empty() ? kNoClass : captured_;
    text = at == std::string::npos ? text + " " + shown : text.replace(at, 2, shown);
    classLabel_->setText(QString::fromStdString(text));
}

void CSetupBrowsers::Capture() {
    std::unique_ptr<platform::ForeignWindows> windows = killer_.OpenWindows();
    if (!windows) {
        return;
    }
    std::string cls = windows->ClassUnderPointer();
    platform::ProcessSound().Beep();
    // A miss changes the label only: captured_ keeps the class taken before, and Store() would
    // still write that one.
    if (cls.empty()) {
        classLabel_->setText(QString::fromStdString(OwnText(kLineNoClassCaptured)));
        return;
    }
    captured_ = cls.substr(0, 255);
    ShowClass();
    emit changed();
}

bool CSetupBrowsers::Store() {
    CSettingsKey key;
    bool ok = key.OpenOrCreate(Hive::CurrentUser, kWindowsToKillKey) != 0;
    auto families = BrowserFamilies();
    // The first failed write ends the loop and skips the rest; values written before it stay
    // written.
    for (int i = 0; ok && i < 3; ++i) {
        ok = key.WriteString(families[static_cast<size_t>(i)].value,
                             families_[i]->isChecked() ? "1" : "0") != 0;
    }
    ok = ok && key.WriteString("_ENABLE_user", user_->isChecked() ? "1" : "0") &&
         key.WriteString("_CLASS_user", captured_);
    if (!ok) {
        platform::ShowMessageBox(OwnText(kLineKillListNotStored), Lang(46), kIconWarning, this);
        return false;
    }
    // Reached only with everything written, so the killer reloads from the whole new set.
    killer_.ReloadClasses();
    return true;
}

} // namespace mornbell::popupkiller
