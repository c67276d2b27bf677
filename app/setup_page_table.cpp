#include "app/program.h"
#include "mail/ui/mobile_pages.h"
#include "mail/ui/responder_pages.h"

namespace mornbell::app {

// One line per settings page: its template number and how it is built,
// with the parts it needs from the program.
void Program::RegisterSetupPages() {
    pageTable_.Register(
        229, [this](QWidget* p) { return new mail::CAutoResponderPage(p, setup_.programFolder); });
    pageTable_.Register(230, [](QWidget* p) { return new mail::CAutoResponderOptionsPage(p); });
    pageTable_.Register(204, [](QWidget* p) { return new mail::CMobileDevicePage(p); });
    pageTable_.Register(246, [](QWidget* p) { return new mail::CMobileDevicesPage(p); });
    pageTable_.Register(205, [](QWidget* p) { return new mail::CMobileMorePage(p); });
    pageTable_.Register(239, [](QWidget* p) { return new mail::CMailForwardingPage(p); });
}

} // namespace mornbell::app
