/*
 * Shows the stored appearance values as check boxes and three colour swatches, and writes them
 * back when the frame calls Store. The constructor reads everything once; from then on colours_
 * holds the picked colours, while the check boxes hold their own state. ChooseColour changes one
 * entry of colours_ and its swatch, but the preview bar keeps the old colours until Test builds a
 * new one. Nothing reaches the settings before Store.
 */
#include "setup_pages/ui/appearance_setup.h"

#include "common/own_lines.h"
#include "common/settings_key.h"
#include "common/ui/caption_bar.h"
#include "common/ui/lang_text.h"
#include "common/ui/title_fonts.h"
#include "setup_pages/ui/setup_boxes.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace mornbell::setup_pages {
namespace {

constexpr const char* kUseCustom = "_COLOR_USE_CUSTOM";
// Indexed by Side, as are colours_, swatch_, change_ and the captions in the constructor: kText is
// 2 and so goes to "_COLOR_TEXT". Reordering one of them alone would store a colour under
// another's name.
constexpr const char* kColourValues[3] = {"_COLOR_LEFT", "_COLOR_RIGHT", "_COLOR_TEXT"};
constexpr const char* kNoTabIcons = "_Setup_Wyglad_Dont_show_icons_on_tabs";
constexpr const char* kShortPluginNames = "Setup_plugins_show_small_names";
constexpr const char* kNoPluginVersion = "Setup_plugins_dont_show_ver";
constexpr const char* kCentreButtons = "_Setup_ogolne_center_text_in_buttons";

// Any number but 0 shows as checked; Store later writes exactly "1" or "0". The box has no parent
// yet and gets one from the layout it is added to.
QCheckBox* Box(int line, const char* value) {
    auto* box = new QCheckBox(L(line));
    box->setChecked(RootNumber(value) != 0);
    return box;
}

} // namespace

CAppearanceSetup::CAppearanceSetup(QWidget* parent) : SetupPage(parent) {
    setObjectName("CAppearanceSetup");
    auto* layout = new QVBoxLayout(this);
    custom_ = Box(1294, kUseCustom);
    custom_->setObjectName("CustomColours");
    layout->addWidget(custom_);

    // The colours must be in colours_ before the loop below, because PaintSwatch reads them from
    // there.
    CaptionColours start = CurrentCaptionColours();
    colours_[kLeft] = start.left;
    colours_[kRight] = start.right;
    colours_[kText] = start.text;
    const int captions[3] = {1291, 1292, 1293};
    auto* colourRow = new QHBoxLayout;
    for (int i = 0; i < 3; ++i) {
        auto* group = new QGroupBox(L(captions[i]));
        auto* groupLayout = new QHBoxLayout(group);
        swatch_[i] = new QLabel;
        swatch_[i]->setFixedSize(32, 20);
        swatch_[i]->setAutoFillBackground(true);
        swatch_[i]->setFrameShape(QFrame::Box);
        change_[i] = new QPushButton(L(368));
        change_[i]->setAccessibleName(L(captions[i]) + " " + L(368));
        groupLayout->addWidget(swatch_[i]);
        groupLayout->addWidget(change_[i]);
        groups_[i] = group;
        colourRow->addWidget(group);
        PaintSwatch(static_cast<Side>(i));
        connect(change_[i], &QPushButton::clicked, this,
                [this, i] { ChooseColour(static_cast<Side>(i)); });
    }
    layout->addLayout(colourRow);

    auto* testRow = new QHBoxLayout;
    test_ = new QPushButton(L(135));
    test_->setObjectName("Test");
    testRow->addWidget(test_);
    previewPlace_ = new QVBoxLayout;
    testRow->addLayout(previewPlace_, 1);
    layout->addLayout(testRow);

    noTabIcons_ = Box(1295, kNoTabIcons);
    shortPluginNames_ = Box(791, kShortPluginNames);
    noPluginVersion_ = Box(792, kNoPluginVersion);
    centre_ = Box(456, kCentreButtons);
    centre_->setObjectName("CentreButtons");
    for (QCheckBox* b : {noTabIcons_, shortPluginNames_, noPluginVersion_, centre_}) {
        layout->addWidget(b);
    }
    layout->addStretch(1);

    // Puts a first preview in place, so the bar is there even when the custom colours are off and
    // the button is disabled.
    Test();
    UpdateEnabled();
    // toggled also fires when code sets the box, so the groups follow its state in either case.
    connect(custom_, &QCheckBox::toggled, this, &CAppearanceSetup::UpdateEnabled);
    connect(test_, &QPushButton::clicked, this, &CAppearanceSetup::Test);
    // clicked fires for the user's own click and not for setChecked, so filling in the box from
    // code opens no message.
    connect(centre_, &QCheckBox::clicked, this, [this] {
        ConfirmSetup s;
        s.valueName = "DONT_SHOW_setup_ogolne_center_text_reboot_necessary";
        s.message = Lang(410);
        s.title = Lang(404);
        s.iconKind = kIconInformation;
        s.buttonSet = kButtonsOk;
        s.countdownSeconds = 30;
        Boxes().confirm(this, s);
    });
}

// Test only redraws the preview, so the frame must not mark the page as changed for it.
QList<QWidget*> CAppearanceSetup::NotChanges() const {
    return {test_};
}

// Disabling a group box disables its swatch and its button too. The colours stay in colours_ and
// are stored even while the box is off.
void CAppearanceSetup::UpdateEnabled() {
    bool on = custom_->isChecked();
    for (QWidget* w : groups_) {
        w->setEnabled(on);
    }
    test_->setEnabled(on);
}

void CAppearanceSetup::PaintSwatch(Side side) {
    QPalette p = swatch_[side]->palette();
    p.setColor(QPalette::Window, colours_[side]);
    swatch_[side]->setPalette(p);
    swatch_[side]->setToolTip(colours_[side].name());
}

void CAppearanceSetup::ChooseColour(Side side) {
    QColor chosen = Boxes().chooseColour(this, colours_[side]);
    // The chooser returns an invalid colour when cancelled; the old colour then stays.
    if (!chosen.isValid()) {
        return;
    }
    colours_[side] = chosen;
    PaintSwatch(side);
    emit changed();
}

void CAppearanceSetup::Test() {
    // On the first call preview_ is null and the delete does nothing. Later the deleted bar leaves
    // the layout by itself, so the new one takes its place instead of standing beside it.
    delete preview_;
    preview_ = new CaptionBar("Mornbell");
    preview_->setObjectName("AppearancePreview");
    preview_->leftColour = colours_[kLeft];
    preview_->rightColour = colours_[kRight];
    preview_->textColour = colours_[kText];
    preview_->setFont(g_titleFontLarge);
    previewPlace_->addWidget(preview_);
}

bool CAppearanceSetup::Store() {
    CSettingsKey root;
    if (!root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot)) {
        Boxes().message(this, OwnText(kLineRegistryNotWritten), OwnText(kLineCaptionError),
                        kIconError);
        return false;
    }
    bool ok = true;
    auto flag = [&](const char* name, const QCheckBox* box) {
        // The write stands before "&& ok", so a failed value does not keep the later ones from
        // being tried, and ok stays false once any write has failed.
        ok = root.WriteString(name, box->isChecked() ? "1" : "0") && ok;
    };
    flag(kUseCustom, custom_);
    flag(kNoTabIcons, noTabIcons_);
    flag(kShortPluginNames, shortPluginNames_);
    flag(kNoPluginVersion, noPluginVersion_);
    flag(kCentreButtons, centre_);
    for (int i = 0; i < 3; ++i) {
        ok = root.WriteString(kColourValues[i], std::to_string(WordOfColour(colours_[i]))) && ok;
    }
    // Values written before the failure stay written. Returning false keeps the page open and
    // marked, so Apply can try them all again.
    if (!ok) {
        Boxes().message(this, OwnText(kLineRegistryNotWritten), OwnText(kLineCaptionError),
                        kIconError);
        return false;
    }
    ConfirmSetup s;
    s.valueName = "_Color_restart_info";
    s.message = Lang(94);
    s.title = Lang(404);
    s.iconKind = kIconInformation;
    s.buttonSet = kButtonsOk;
    Boxes().confirm(this, s);
    return true;
}

} // namespace mornbell::setup_pages
