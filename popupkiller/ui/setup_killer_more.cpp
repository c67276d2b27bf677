/*
 * Builds the setup page for two exemptions, a held key and a big window, and stores them. The
 * constructor fills the widgets from the kWindowsToKillKey settings, with a default for a limit
 * that reads as 0. Nothing is written until Store(), which saves the choices and then has the
 * killer reload its list.
 */
#include "popupkiller/ui/setup_killer_more.h"

#include "common/confirmation.h"
#include "common/own_lines.h"
#include "common/settings_key.h"
#include "common/ui/lang_text.h"
#include "platform/ui/message_box.h"
#include "popupkiller/ui/popup_killer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

namespace mornbell::popupkiller {

CSetupKillerMore::CSetupKillerMore(QWidget* parent, PopupKiller& killer)
    : SetupPage(parent), killer_(killer) {
    setObjectName("CSetupKillerMore");
    CSettingsKey key;
    key.OpenOrCreate(Hive::CurrentUser, kWindowsToKillKey);

    auto* layout = new QVBoxLayout(this);
    auto* keyRow = new QHBoxLayout;
    keyBox_ = new QCheckBox(L(547), this);
    keyBox_->setChecked(key.Number("TEMP_disable_key_enabled") != 0);
    key_ = new QComboBox(this);
    key_->addItems({"ALT", "CTRL", "SHIFT"});
    long held = key.Number("TEMP_disable_key");
    // Store() writes the list index, so the order of the items above is the stored format: 0 is
    // ALT, 1 is CTRL, and other numbers show as SHIFT.
    key_->setCurrentIndex(held == 0 ? 0 : held == 1 ? 1 : 2);
    keyRow->addWidget(keyBox_);
    keyRow->addWidget(key_);
    keyRow->addStretch(1);
    layout->addLayout(keyRow);

    bigBox_ = new QCheckBox(L(548), this);
    bigBox_->setChecked(key.Number("Dont_kill_big_window_enable") != 0);
    layout->addWidget(bigBox_);
    auto* big = new QGridLayout;
    // An unset limit starts from the screen's work area.
    QRect work(0, 0, 1024, 768);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        work = screen->availableGeometry();
    }
    long w = key.Number("Dont_kill_big_window_x");
    long h = key.Number("Dont_kill_big_window_y");
    width_ = new QSpinBox(this);
    height_ = new QSpinBox(this);
    for (QSpinBox* s : {width_, height_}) {
        // The range comes before setValue(): a spin box starts with a maximum of 99 and would cut
        // a larger limit to it.
        s->setRange(0, 100000);
    }
    // A stored 0 counts as unset: with a work area of 1920 by 1040 the boxes start at 1900 and
    // 940.
    width_->setValue(w == 0 ? work.width() - 20 : static_cast<int>(w));
    height_->setValue(h == 0 ? work.height() - 100 : static_cast<int>(h));
    // Radio buttons with the same parent exclude each other, so checking one clears the other and
    // storing or_ alone is enough.
    and_ = new QRadioButton(L(247), this);
    or_ = new QRadioButton(L(551), this);
    (key.Number("Dont_kill_big_window_or") != 0 ? or_ : and_)->setChecked(true);
    big->addWidget(new QLabel(L(549), this), 0, 0);
    big->addWidget(width_, 0, 1);
    big->addWidget(and_, 1, 1);
    big->addWidget(or_, 1, 2);
    big->addWidget(new QLabel(L(550), this), 2, 0);
    big->addWidget(height_, 2, 1);
    big->setColumnStretch(3, 1);
    layout->addLayout(big);

    for (int line : {552, 567}) {
        auto* text = new QLabel(L(line), this);
        text->setWordWrap(true);
        layout->addWidget(text);
    }
    layout->addStretch(1);
}

bool CSetupKillerMore::Store() {
    CSettingsKey key;
    // The chain stops at the first failure; values before it are already written, and the killer
    // is not told to reload.
    bool ok = key.OpenOrCreate(Hive::CurrentUser, kWindowsToKillKey) &&
              key.WriteString("TEMP_disable_key_enabled", keyBox_->isChecked() ? "1" : "0") &&
              key.WriteString("TEMP_disable_key", std::to_string(key_->currentIndex())) &&
              key.WriteString("Dont_kill_big_window_enable", bigBox_->isChecked() ? "1" : "0") &&
              key.WriteString("Dont_kill_big_window_or", or_->isChecked() ? "1" : "0") &&
              key.WriteString("Dont_kill_big_window_x", std::to_string(width_->value())) &&
              key.WriteString("Dont_kill_big_window_y", std::to_string(height_->value()));
    if (!ok) {
        platform::ShowMessageBox(OwnText(kLineKillListNotStored), Lang(46), kIconWarning, this);
        return false;
    }
    killer_.ReloadList();
    return true;
}

} // namespace mornbell::popupkiller
