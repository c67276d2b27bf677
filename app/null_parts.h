#pragma once

// The parts that are not built yet, each named as such. The program holds
// one of each where the real part will go; replacing one is a change of its
// type in program.h, never a wire that can be forgotten.

#include "common/app_state.h"
#include "core/shell_ports.h"

class QWidget;

namespace mornbell::app {

class NoPeriodicChecksYet final : public PeriodicChecks {
public:
    void Run() override {}
};

} // namespace mornbell::app
