#include "app/program.h"
#include "core/ui/security_page.h"

namespace mornbell::app {

// One line per settings page: its template number and how it is built,
// with the parts it needs from the program.
void Program::RegisterSetupPages() {
    pageTable_.Register(182, [](QWidget* p) { return new CSecuritySetup(p); });
}

} // namespace mornbell::app
