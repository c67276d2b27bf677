/*
 * Shows three check boxes filled from root settings and writes them back as "1" or "0" when the
 * page is stored. Box loads each one during construction; Store saves all three, then updates
 * g_showDateIcon and runs the refresh callback so that the tray icon follows the choice.
 */
#include "setup_pages/ui/time_date_setup.h"

#include "common/app_state.h"
#include "common/confirmation.h"
#include "common/own_lines.h"
#include "common/root_values.h"
#include "common/settings_key.h"
#include "common/ui/lang_text.h"
#include "setup_pages/ui/setup_boxes.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QVBoxLayout>

namespace mornbell::setup_pages {
namespace {

constexpr const char* kTwelveHours = "_12HOURS_TIME_FORMAT";
constexpr const char* kNoDateOnIcon = "_DONT_SHOW_TODAY_ON_TRAYICON";

QCheckBox* Box(int line, const char* value, const char* name) {
    auto* box = new QCheckBox(QString::fromStdString(OwnText(line)));
    box->setObjectName(name);
    // Any number other than 0 ticks the box, not just the "1" that Store writes.
    box->setChecked(RootNumber(value) != 0);
    return box;
}

} // namespace

CTimeDateSetup::CTimeDateSetup(std::function<void()> refreshIcon, QWidget* parent)
    : SetupPage(parent), refreshIcon_(std::move(refreshIcon)) {
    setObjectName("CTimeDateSetup");
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QString::fromStdString(OwnText(kLineTimeDateGroup)));
    auto* groupLayout = new QVBoxLayout(group);
    twelveHours_ = Box(kLineTwelveHourClock, kTwelveHours, "TwelveHours");
    noDate_ = Box(kLineNoDateOnTrayIcon, kNoDateOnIcon, "NoDateOnIcon");
    noTime_ = Box(kLineNoTimeInToolTip, kHideTimeInTooltipValue, "NoTimeInToolTip");
    for (QCheckBox* b : {twelveHours_, noDate_, noTime_}) {
        groupLayout->addWidget(b);
    }
    layout->addWidget(group);
    layout->addStretch(1);
}

bool CTimeDateSetup::Store() {
    CSettingsKey root;
    bool ok = root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot) != 0;
    for (auto [name, box] :
         {std::pair{kTwelveHours, twelveHours_}, std::pair{kNoDateOnIcon, noDate_},
          std::pair{kHideTimeInTooltipValue, noTime_}}) {
        // After the first failure ok stays false and skips the remaining writes; values written
        // before it stay.
        ok = ok && root.WriteString(name, box->isChecked() ? "1" : "0");
    }
    if (!ok) {
        Boxes().message(this, OwnText(kLineRegistryNotWritten), OwnText(kLineCaptionError),
                        kIconError);
        return false;
    }
    // The box means "no date" and the global "show date", so a ticked box gives 0. Set before the
    // callback, so a redraw sees the new choice.
    g_showDateIcon = noDate_->isChecked() ? 0 : 1;
    if (refreshIcon_) {
        refreshIcon_();
    }
    return true;
}

} // namespace mornbell::setup_pages
