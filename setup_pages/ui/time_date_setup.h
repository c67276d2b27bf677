#pragma once

#include "setup_pages/ui/setup_page.h"

#include <functional>

class QCheckBox;

namespace mornbell::setup_pages {

// "Time and date.": the clock form of every time the program shows, today's
// date on the tray icon and the time in its tool tip.
class CTimeDateSetup : public SetupPage {
    Q_OBJECT
public:
    // `refreshIcon` redraws the tray icon after a change of the date box.
    explicit CTimeDateSetup(std::function<void()> refreshIcon, QWidget* parent = nullptr);

    bool Store() override;

    QCheckBox* TwelveHoursBox() const { return twelveHours_; }
    QCheckBox* NoDateBox() const { return noDate_; }
    QCheckBox* NoTimeBox() const { return noTime_; }

private:
    std::function<void()> refreshIcon_;
    QCheckBox* twelveHours_;
    QCheckBox* noDate_;
    QCheckBox* noTime_;
};

} // namespace mornbell::setup_pages
