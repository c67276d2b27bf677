#include "app/program.h"

namespace mornbell::app {

// One line per settings page: its template number and how it is built,
// with the parts it needs from the program.
void Program::RegisterSetupPages() {}

} // namespace mornbell::app
