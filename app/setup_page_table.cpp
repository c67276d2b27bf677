#include "app/program.h"
#include "popupkiller/ui/setup_browsers.h"
#include "popupkiller/ui/setup_killer_more.h"

namespace mornbell::app {

// One line per settings page: its template number and how it is built,
// with the parts it needs from the program.
void Program::RegisterSetupPages() {
    pageTable_.Register(
        172, [this](QWidget* p) { return new popupkiller::CSetupBrowsers(p, *popupKiller_); });
    pageTable_.Register(
        207, [this](QWidget* p) { return new popupkiller::CSetupKillerMore(p, *popupKiller_); });
}

} // namespace mornbell::app
